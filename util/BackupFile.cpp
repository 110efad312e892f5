#include "util/BackupFile.h"

namespace ferrolite {

namespace fs = std::filesystem;

fs::path BackupName(const fs::path& file) {
  fs::path backup = file;
  return backup.replace_extension(".BAK");
}

std::error_code BackupFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  const fs::path backup = BackupName(file);
  if (fs::exists(fs::symlink_status(backup, ec))) {
    // A read-only earlier backup must not block the new one.
    fs::permissions(backup, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!fs::remove(backup, ec) && ec) return ec;
  }
  // A copy rather than a second link: a later write into the file in place must not reach it.
  fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
  return ec;
}

}  // namespace ferrolite
