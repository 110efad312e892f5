// The SG backend's system calls, made for real.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aspi/sg/SgSystem.h"
#include "platform/FileCalls.h"

namespace ferrolite::platform {
namespace {

// getgrgid_r's buffer grows on ERANGE up to this; a group record beyond it is not worth naming.
constexpr std::size_t kMaxGroupBuffer = 1U << 20;
constexpr std::size_t kMaxAttribute = 4096;  // an ACL of some 500 entries
constexpr std::size_t kUserBuffer = 16384;
constexpr int kMaxGroups = 1024;

class RealSgSystem final : public SgSystem {
 public:
  OpenResult Open(const std::string& path, int flags) override {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  // No retry on EINTR: on Linux the descriptor is gone either way.
  void Close(int fd) override { ::close(fd); }

  // No retry on EINTR either: the kernel has already orphaned the interrupted command, and sending
  // it again could repeat a command that must run once.
  int SgIo(int fd, sg_io_hdr& hdr) override { return ::ioctl(fd, SG_IO, &hdr) < 0 ? errno : 0; }

  int GetVersionNum(int fd, int& version) override { return ::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 ? errno : 0; }

  int ScsiReset(int fd, int level) override { return ::ioctl(fd, SG_SCSI_RESET, &level) < 0 ? errno : 0; }

  std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) override {
    return ReadSmallTextFile(path, maxBytes);
  }

  std::optional<std::vector<std::string>> ListDirectory(const std::string& path) override {
    return ListDirectoryNames(path);
  }

  std::optional<std::string> ReadLink(const std::string& path) override { return ReadLinkTarget(path); }

  std::optional<gid_t> FileGroup(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_gid;
  }

  std::optional<std::string> GroupName(gid_t gid) override {
    std::vector<char> buffer(1024);
    for (;;) {
      group entry{};
      group* found = nullptr;
      const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
      if (rc == ERANGE && buffer.size() < kMaxGroupBuffer) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (rc != 0 || found == nullptr || found->gr_name == nullptr) return std::nullopt;
      return std::string(found->gr_name);
    }
  }

  std::optional<FileStatus> Stat(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStatus{info.st_mode, info.st_uid, info.st_gid};
  }

  int AccessReadWrite(const std::string& path) override { return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno; }

  std::optional<std::string> ReadAttribute(const std::string& path, const std::string& name) override {
    std::string value(kMaxAttribute, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
  }

  User CurrentUser() override {
    User user;
    user.uid = ::getuid();
    std::vector<char> buffer(kUserBuffer);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
      user.name = found->pw_name;
      int count = kMaxGroups;
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0)
        user.accountGroups.assign(groups.begin(), groups.begin() + count);
    }
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      const int got = ::getgroups(count, groups.data());
      if (got > 0) user.sessionGroups.assign(groups.begin(), groups.begin() + got);
    }
    user.sessionGroups.push_back(::getegid());
    return user;
  }
};

}  // namespace

std::unique_ptr<SgSystem> MakeRealSgSystem() { return std::make_unique<RealSgSystem>(); }

}  // namespace ferrolite::platform
