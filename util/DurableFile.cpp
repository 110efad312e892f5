#include "util/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/UniqueFd.h"

namespace ferrolite {
namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SyncDirectory(const std::filesystem::path& directory) {
  int fd;
  do {
    fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const UniqueFd dir(fd);
  if (fd < 0) return false;
  // Some file systems cannot sync a directory at all; the rename is then as durable as they get.
  return ::fsync(fd) == 0 || errno == EINVAL;
}

}  // namespace

bool ReplaceFileDurably(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path directory = file.parent_path();
  std::string pattern = (directory / ("." + file.filename().string() + ".XXXXXX")).string();
  UniqueFd temp(::mkstemp(pattern.data()));
  if (temp.Get() < 0) return false;

  mode_t mode = 0600;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 07777;

  const bool written = WriteAll(temp.Get(), text) && ::fchmod(temp.Get(), mode) == 0 && ::fsync(temp.Get()) == 0;
  // A late write error shows up at close.
  const bool closed = ::close(temp.Release()) == 0;
  if (!closed || !written || ::rename(pattern.c_str(), file.c_str()) != 0) {
    ::unlink(pattern.c_str());
    return false;
  }
  return SyncDirectory(directory);
}

}  // namespace ferrolite
