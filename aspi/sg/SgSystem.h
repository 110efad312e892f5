#pragma once
// The system calls of the SG pass-through backend, behind one narrow interface: the real one goes
// to the kernel, tests serve a made-up sysfs tree and script the kernel's answers.
#include <scsi/sg.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::platform {

class SgSystem {
 public:
  struct OpenResult {
    int fd = -1;
    int error = 0;  // errno value when fd is -1
  };

  virtual ~SgSystem() = default;

  virtual OpenResult Open(const std::string& path, int flags) = 0;
  virtual void Close(int fd) = 0;

  // ioctl(SG_IO): 0, or the errno value of a failed call. The kernel writes its answer into `hdr`
  // and the buffers it points to.
  virtual int SgIo(int fd, sg_io_hdr& hdr) = 0;
  // ioctl(SG_GET_VERSION_NUM): 0 and the driver version, or an errno value.
  virtual int GetVersionNum(int fd, int& version) = 0;
  // ioctl(SG_SCSI_RESET) with one of the SG_SCSI_RESET_* levels: 0 or an errno value.
  virtual int ScsiReset(int fd, int level) = 0;

  // At most `maxBytes` of a small text file (sysfs attributes); nullopt when it cannot be read.
  virtual std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) = 0;
  // Entry names of a directory without "." and "..", in no particular order.
  virtual std::optional<std::vector<std::string>> ListDirectory(const std::string& path) = 0;
  virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
  // Owning group of a file (stat) and the name of a group (getgrgid).
  virtual std::optional<gid_t> FileGroup(const std::string& path) = 0;
  virtual std::optional<std::string> GroupName(gid_t gid) = 0;

  // What the system says about access to a node, for telling a user why a drive cannot be used.
  struct FileStatus {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };
  virtual std::optional<FileStatus> Stat(const std::string& path) = 0;
  // access(2) for reading and writing, with groups and ACLs as the kernel weighs them: 0 or an
  // errno value.
  virtual int AccessReadWrite(const std::string& path) = 0;
  // The raw value of an extended attribute (the POSIX ACL is "system.posix_acl_access").
  virtual std::optional<std::string> ReadAttribute(const std::string& path, const std::string& name) = 0;
  struct User {
    uid_t uid = 0;
    std::string name;
    std::vector<gid_t> sessionGroups;  // of this process: what counts now
    std::vector<gid_t> accountGroups;  // of the group database: what counts from the next login
  };
  virtual User CurrentUser() = 0;
};

// The kernel itself.
std::unique_ptr<SgSystem> MakeRealSgSystem();

// An open descriptor that closes itself through the system that opened it.
class SgFd {
 public:
  SgFd() = default;
  SgFd(SgSystem& system, int fd) : system_(&system), fd_(fd) {}
  ~SgFd() { Reset(); }
  SgFd(SgFd&& other) noexcept : system_(other.system_), fd_(other.fd_) { other.fd_ = -1; }
  SgFd& operator=(SgFd&& other) noexcept {
    if (this != &other) {
      Reset();
      system_ = other.system_;
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  SgFd(const SgFd&) = delete;
  SgFd& operator=(const SgFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

  void Reset() {
    if (fd_ >= 0 && system_ != nullptr) system_->Close(fd_);
    fd_ = -1;
  }

 private:
  SgSystem* system_ = nullptr;
  int fd_ = -1;
};

}  // namespace ferrolite::platform
