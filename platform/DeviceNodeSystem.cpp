#include "platform/DeviceNodeSystem.h"

#include "platform/FileCalls.h"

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

  std::optional<std::string> ReadLink(const std::string& path) override { return ReadLinkTarget(path); }

  std::optional<std::vector<std::string>> ListDirectory(const std::string& path) override {
    return ListDirectoryNames(path);
  }

  std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) override {
    return ReadSmallTextFile(path, maxBytes);
  }
};

}  // namespace

DeviceNodeSystem& RealDeviceNodeSystem() {
  static KernelNodeSystem system;  // no state of its own
  return system;
}

}  // namespace ferrolite::platform
