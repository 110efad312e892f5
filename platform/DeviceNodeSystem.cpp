#include "platform/DeviceNodeSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ferrolite::platform {
namespace {

class KernelNodeSystem final : public DeviceNodeSystem {
 public:
  OpenResult Open(const std::string& path, int flags) override {
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? OpenResult{fd, 0} : OpenResult{-1, errno};
  }

  void Close(int fd) override { ::close(fd); }

  std::optional<std::string> ReadLink(const std::string& path) override {
    std::string target(256, '\0');
    while (true) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return std::nullopt;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return target;
      }
      if (target.size() >= 65536) return std::nullopt;
      target.resize(target.size() * 2);  // may have been cut: try again with more room
    }
  }

  std::optional<std::vector<std::string>> ListDirectory(const std::string& path) override {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    return names;
  }

  std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) override {
    const OpenResult opened = Open(path, O_RDONLY);
    if (opened.fd < 0) return std::nullopt;
    std::string text(maxBytes, '\0');
    std::size_t used = 0;
    bool failed = false;
    while (used < maxBytes) {
      const ssize_t n = ::read(opened.fd, text.data() + used, maxBytes - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    Close(opened.fd);
    if (failed) return std::nullopt;
    text.resize(used);
    return text;
  }
};

}  // namespace

DeviceNodeSystem& RealDeviceNodeSystem() {
  static KernelNodeSystem system;  // no state of its own
  return system;
}

}  // namespace ferrolite::platform
