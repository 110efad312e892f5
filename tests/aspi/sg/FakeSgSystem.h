#pragma once
// A made-up kernel for the SG backend: a sysfs tree of paths, files and links, device nodes that
// open or refuse, and SG_IO answers taken from a script, with every request recorded.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aspi/sg/SgSystem.h"
#include "platform/Clock.h"
#include "platform/Event.h"

namespace ferrolite::platform::test {

// One scripted SG_IO answer. The default is a good completion.
struct SgAnswer {
  int ioctlError = 0;
  std::uint8_t status = 0;  // full SCSI status byte
  std::uint16_t hostStatus = 0;
  std::uint16_t driverStatus = 0;
  std::vector<std::uint8_t> sense;     // written to the sense buffer, as far as it reaches
  std::optional<unsigned> senseClaim;  // sb_len_wr when it should differ from what was written
  int resid = 0;                       // bytes of the transfer the device did not move, as claimed
  bool block = false;                  // waits for Release() before answering
};

// What the backend handed to SG_IO.
struct SgIoRecord {
  std::string device;
  int interfaceId = 0;
  int direction = 0;
  std::vector<std::uint8_t> cdb;
  unsigned length = 0;
  const void* buffer = nullptr;
  unsigned timeoutMs = 0;
  unsigned senseCapacity = 0;
};

class FakeSgSystem final : public SgSystem {
 public:
  explicit FakeSgSystem(Clock& clock);

  // The sysfs tree; directories exist where some path lies below them.
  void AddFile(const std::string& path, std::string text);
  void AddLink(const std::string& path, std::string target);
  // /sys/class/scsi_generic/sg<number> with its device type and a device link ending in `address`.
  void AddSgNode(unsigned number, const std::string& type, const std::string& address);
  void FailOpen(const std::string& device, int error);
  void SetGroup(const std::string& path, gid_t gid, std::string name);
  void SetResetError(int error);

  void Script(SgAnswer answer);
  // A blocking answer has reached SG_IO (set) / may now finish (set by the test).
  Event& Entered() { return entered_; }
  void Release() { release_.Set(); }

  std::vector<SgIoRecord> Requests() const;
  std::vector<std::pair<std::string, int>> Resets() const;  // device, level
  std::vector<std::string> OpenAttempts() const;
  std::size_t OpenFds() const;
  std::size_t BadCloses() const;

  OpenResult Open(const std::string& path, int flags) override;
  void Close(int fd) override;
  int SgIo(int fd, sg_io_hdr& hdr) override;
  int GetVersionNum(int fd, int& version) override;
  int ScsiReset(int fd, int level) override;
  std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) override;
  std::optional<std::vector<std::string>> ListDirectory(const std::string& path) override;
  std::optional<std::string> ReadLink(const std::string& path) override;
  std::optional<gid_t> FileGroup(const std::string& path) override;
  std::optional<std::string> GroupName(gid_t gid) override;
  std::optional<FileStatus> Stat(const std::string& path) override;
  int AccessReadWrite(const std::string& path) override;
  std::optional<std::string> ReadAttribute(const std::string& path, const std::string& name) override;
  User CurrentUser() override;

  // A node with its mode and owners; AccessReadWrite answers `accessError` for it (0: allowed).
  void AddNode(const std::string& path, FileStatus status, int accessError);
  void SetAttribute(const std::string& path, const std::string& name, std::string value);
  void SetUser(User user);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> links_;
  std::map<std::string, int> openErrors_;
  std::map<std::string, gid_t> fileGroups_;
  std::map<gid_t, std::string> groupNames_;
  std::map<std::string, std::pair<FileStatus, int>> nodes_;
  std::map<std::pair<std::string, std::string>, std::string> attributes_;
  User user_;
  int resetError_ = 0;
  std::deque<SgAnswer> script_;
  std::vector<SgIoRecord> requests_;
  std::vector<std::pair<std::string, int>> resets_;
  std::vector<std::string> openAttempts_;
  std::map<int, std::string> open_;
  int nextFd_ = 100;
  std::size_t badCloses_ = 0;
  Event entered_;
  Event release_;
};

}  // namespace ferrolite::platform::test
