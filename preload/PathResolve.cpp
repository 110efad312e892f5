#include "preload/PathResolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <vector>

namespace ferrolite::preload {

std::string NormalizePath(std::string_view absolute) {
  std::vector<std::string_view> parts;
  while (!absolute.empty()) {
    const std::size_t slash = absolute.find('/');
    const std::string_view part = absolute.substr(0, slash);
    absolute = slash == std::string_view::npos ? std::string_view{} : absolute.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string_view LastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> AbsolutePathAt(int dirfd, std::string_view path) {
  if (path.starts_with('/')) return NormalizePath(path);
  std::array<char, PATH_MAX> base{};
  if (dirfd == AT_FDCWD) {
    if (::getcwd(base.data(), base.size()) == nullptr) return std::nullopt;
  } else {
    // The kernel resolves from the directory the descriptor is open on, whatever it is called now.
    struct stat st {};
    if (::fstat(dirfd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
    const ssize_t n = ::readlink(link.c_str(), base.data(), base.size() - 1);
    if (n <= 0 || base[0] != '/') return std::nullopt;
    base[static_cast<std::size_t>(n)] = '\0';
  }
  return NormalizePath(std::string(base.data()) + "/" + std::string(path));
}

}  // namespace ferrolite::preload
