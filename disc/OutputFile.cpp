#include "disc/OutputFile.h"

#include <unistd.h>

namespace ferrolite {
namespace {

namespace fs = std::filesystem;

bool IsReadOnly(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return true;
  // The owner's write bit plays the part of a read-only attribute: even a process that could override
  // it (root) leaves such a file alone.
  return (st.permissions() & fs::perms::owner_write) == fs::perms::none || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

bool OpenReplacingFile(const fs::path& path, std::ofstream& out) {
  if (path.empty()) return false;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec && st.type() != fs::file_type::not_found) return false;
  if (fs::exists(st)) {
    if (fs::is_directory(st) || (!fs::is_regular_file(st) && !fs::is_symlink(st))) return false;
    if (fs::is_regular_file(st) && IsReadOnly(path)) return false;
    if (!fs::remove(path, ec) || ec) return false;
  }
  out.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  return out.is_open();
}

}  // namespace ferrolite
