#pragma once
// The few file-system calls that find a drive's block node in sysfs and reserve it by an exclusive
// open, behind one narrow interface: the real one goes to the kernel, tests serve a made-up tree.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::platform {

class DeviceNodeSystem {
 public:
  struct OpenResult {
    int fd = -1;
    int error = 0;  // errno value when fd is -1
  };

  virtual ~DeviceNodeSystem() = default;

  virtual OpenResult Open(const std::string& path, int flags) = 0;
  virtual void Close(int fd) = 0;
  virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
  // Entry names without "." and "..", in no particular order.
  virtual std::optional<std::vector<std::string>> ListDirectory(const std::string& path) = 0;
  // At most `maxBytes` of a small text file (sysfs attributes).
  virtual std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) = 0;
};

// The kernel itself (stateless, shared).
DeviceNodeSystem& RealDeviceNodeSystem();

}  // namespace ferrolite::platform
