#include "FakeSgSystem.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

namespace ferrolite::platform::test {

FakeSgSystem::FakeSgSystem(Clock& clock)
    : entered_(clock, "fake SG_IO entered"), release_(clock, "fake SG_IO release") {}

void FakeSgSystem::AddFile(const std::string& path, std::string text) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(text);
}

void FakeSgSystem::AddLink(const std::string& path, std::string target) {
  std::lock_guard lock(mutex_);
  links_[path] = std::move(target);
}

void FakeSgSystem::AddSgNode(unsigned number, const std::string& type, const std::string& address) {
  const std::string dir = "/sys/class/scsi_generic/sg" + std::to_string(number);
  AddFile(dir + "/device/type", type);
  AddLink(dir + "/device", "../../../" + address);
}

void FakeSgSystem::FailOpen(const std::string& device, int error) {
  std::lock_guard lock(mutex_);
  openErrors_[device] = error;
}

void FakeSgSystem::SetGroup(const std::string& path, gid_t gid, std::string name) {
  std::lock_guard lock(mutex_);
  fileGroups_[path] = gid;
  groupNames_[gid] = std::move(name);
}

void FakeSgSystem::SetResetError(int error) {
  std::lock_guard lock(mutex_);
  resetError_ = error;
}

void FakeSgSystem::Script(SgAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

std::vector<SgIoRecord> FakeSgSystem::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::pair<std::string, int>> FakeSgSystem::Resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

std::vector<std::string> FakeSgSystem::OpenAttempts() const {
  std::lock_guard lock(mutex_);
  return openAttempts_;
}

std::size_t FakeSgSystem::OpenFds() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t FakeSgSystem::BadCloses() const {
  std::lock_guard lock(mutex_);
  return badCloses_;
}

SgSystem::OpenResult FakeSgSystem::Open(const std::string& path, int /*flags*/) {
  std::lock_guard lock(mutex_);
  openAttempts_.push_back(path);
  if (const auto it = openErrors_.find(path); it != openErrors_.end()) return {-1, it->second};
  const int fd = nextFd_++;
  open_[fd] = path;
  return {fd, 0};
}

void FakeSgSystem::Close(int fd) {
  std::lock_guard lock(mutex_);
  if (open_.erase(fd) == 0) ++badCloses_;
}

int FakeSgSystem::SgIo(int fd, sg_io_hdr& hdr) {
  SgAnswer answer;
  {
    std::lock_guard lock(mutex_);
    const auto device = open_.find(fd);
    if (device == open_.end()) return EBADF;
    SgIoRecord record;
    record.device = device->second;
    record.interfaceId = hdr.interface_id;
    record.direction = hdr.dxfer_direction;
    record.cdb.assign(hdr.cmdp, hdr.cmdp + std::min<unsigned>(hdr.cmd_len, 16));
    record.length = hdr.dxfer_len;
    record.buffer = hdr.dxferp;
    record.timeoutMs = hdr.timeout;
    record.senseCapacity = hdr.mx_sb_len;
    requests_.push_back(std::move(record));
    if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    }
  }
  if (answer.block) {
    entered_.Set();
    release_.Wait(kInfinite);
  }
  if (answer.ioctlError != 0) return answer.ioctlError;
  // Like the kernel: never more sense than the buffer holds, whatever the device had.
  const std::size_t written = std::min<std::size_t>(answer.sense.size(), hdr.mx_sb_len);
  std::copy_n(answer.sense.begin(), written, hdr.sbp);
  hdr.sb_len_wr = static_cast<unsigned char>(answer.senseClaim.value_or(static_cast<unsigned>(written)));
  hdr.status = answer.status;
  hdr.masked_status = static_cast<unsigned char>((answer.status >> 1) & 0x7F);
  hdr.host_status = answer.hostStatus;
  hdr.driver_status = answer.driverStatus;
  hdr.resid = answer.resid;
  return 0;
}

int FakeSgSystem::GetVersionNum(int /*fd*/, int& version) {
  version = 30536;
  return 0;
}

int FakeSgSystem::ScsiReset(int fd, int level) {
  std::lock_guard lock(mutex_);
  const auto device = open_.find(fd);
  if (device == open_.end()) return EBADF;
  resets_.emplace_back(device->second, level);
  return resetError_;
}

std::optional<std::string> FakeSgSystem::ReadTextFile(const std::string& path, std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second.substr(0, maxBytes);
}

std::optional<std::vector<std::string>> FakeSgSystem::ListDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::string prefix = path + "/";
  std::set<std::string> names;
  const auto collect = [&](const auto& entries) {
    for (const auto& [entry, value] : entries) {
      if (!entry.starts_with(prefix)) continue;
      const std::string rest = entry.substr(prefix.size());
      names.insert(rest.substr(0, rest.find('/')));
    }
  };
  collect(files_);
  collect(links_);
  if (names.empty()) return std::nullopt;
  // Not sorted: readdir promises no order either.
  std::vector<std::string> listed(names.rbegin(), names.rend());
  return listed;
}

std::optional<std::string> FakeSgSystem::ReadLink(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = links_.find(path);
  if (it == links_.end()) return std::nullopt;
  return it->second;
}

std::optional<gid_t> FakeSgSystem::FileGroup(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = fileGroups_.find(path);
  if (it == fileGroups_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeSgSystem::GroupName(gid_t gid) {
  std::lock_guard lock(mutex_);
  const auto it = groupNames_.find(gid);
  if (it == groupNames_.end()) return std::nullopt;
  return it->second;
}

std::optional<SgSystem::FileStatus> FakeSgSystem::Stat(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.first;
}

int FakeSgSystem::AccessReadWrite(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  return it == nodes_.end() ? ENOENT : it->second.second;
}

std::optional<std::string> FakeSgSystem::ReadAttribute(const std::string& path, const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = attributes_.find({path, name});
  if (it == attributes_.end()) return std::nullopt;
  return it->second;
}

SgSystem::User FakeSgSystem::CurrentUser() {
  std::lock_guard lock(mutex_);
  return user_;
}

void FakeSgSystem::AddNode(const std::string& path, FileStatus status, int accessError) {
  std::lock_guard lock(mutex_);
  nodes_[path] = {status, accessError};
}

void FakeSgSystem::SetAttribute(const std::string& path, const std::string& name, std::string value) {
  std::lock_guard lock(mutex_);
  attributes_[{path, name}] = std::move(value);
}

void FakeSgSystem::SetUser(User user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

}  // namespace ferrolite::platform::test
