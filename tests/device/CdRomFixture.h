#pragma once
// A drive object over the pass-through service in virtual time: virtual drives on adapter 0 (or
// any backends a test brings), questions answered by a script, process exits turned into
// exceptions, and a machine without CD block nodes unless a test describes some.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aspi/WnASPI32.h"
#include "device/CdRom.h"
#include "emu/DriveProfiles.h"
#include "emu/VirtualHostAdapter.h"
#include "platform/DeviceNodeSystem.h"
#include "platform/Prompt.h"
#include "platform/VirtualClock.h"
#include "support/LoadedService.h"

namespace ferrolite::test {

// What Platform::Exit does in these tests.
struct ProcessExit {
  int code;
};

// A made-up sysfs with CD block nodes whose vendor and model a test chooses.
class FakeNodes final : public platform::DeviceNodeSystem {
 public:
  void AddNode(const std::string& name, const std::string& vendor, const std::string& model) {
    blocks_.push_back(name);
    files_["/sys/class/block/" + name + "/device/vendor"] = vendor + "\n";
    files_["/sys/class/block/" + name + "/device/model"] = model + "\n";
    nodes_.insert("/dev/" + name);
  }
  // /sys/class/scsi_generic/<sg>/device/block/<block>: the block node the kernel links to an SG unit.
  void LinkSgToBlock(const std::string& sg, const std::string& block) {
    sgBlocks_["/sys/class/scsi_generic/" + sg + "/device/block"] = {block};
    nodes_.insert("/dev/" + block);
  }
  std::set<std::string> held;  // nodes opened exclusively now

  OpenResult Open(const std::string& path, int flags) override {
    if (nodes_.count(path) == 0) return {-1, ENOENT};
    if ((flags & O_EXCL) != 0 && held.count(path) != 0) return {-1, EBUSY};
    held.insert(path);
    const int fd = next_++;
    fds_[fd] = path;
    return {fd, 0};
  }
  void Close(int fd) override {
    held.erase(fds_[fd]);
    fds_.erase(fd);
  }
  std::optional<std::string> ReadLink(const std::string&) override { return std::nullopt; }
  std::optional<std::vector<std::string>> ListDirectory(const std::string& path) override {
    if (path == "/sys/class/block/") return blocks_;
    const auto it = sgBlocks_.find(path);
    if (it != sgBlocks_.end()) return it->second;
    return std::nullopt;
  }
  std::optional<std::string> ReadTextFile(const std::string& path, std::size_t maxBytes) override {
    const auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second.substr(0, maxBytes);
  }

 private:
  std::vector<std::string> blocks_;
  std::map<std::string, std::vector<std::string>> sgBlocks_;
  std::map<std::string, std::string> files_;
  std::set<std::string> nodes_;
  std::map<int, std::string> fds_;
  int next_ = 10;
};

// A host adapter whose units answer whatever a test scripts, at once, with the transfer bounded by
// the block's data length as a real transport bounds it (and the bytes not moved as its residual,
// when asked for).
class ScriptedAdapter final : public HostAdapterBackend {
 public:
  struct Reply {
    bool good = true;
    std::uint8_t key = 0, asc = 0, ascq = 0;
    std::vector<std::uint8_t> data;
  };
  struct Seen {
    std::uint8_t target;
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataLength;
  };
  static Reply Check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) { return {false, key, asc, ascq, {}}; }

  // Answers the commands of units 0 .. targets-1; nothing: INQUIRY names a CD-ROM unit, TEST UNIT
  // READY succeeds, anything else is an invalid opcode.
  std::function<std::optional<Reply>(std::uint8_t target, std::span<const std::uint8_t> cdb)> answer;
  std::uint8_t targets = 1;
  std::vector<Seen> seen;

  std::uint8_t AdapterCount() const override { return 1; }
  std::uint8_t Send(std::uint8_t, SrbExec& srb) override {
    const std::vector<std::uint8_t> cdb(srb.Cdb().begin(), srb.Cdb().begin() + srb.CdbLength());
    seen.push_back({srb.Target(), cdb, srb.DataLength()});
    if (srb.Target() >= targets) {
      srb.SetHaStatus(HASTAT_SEL_TO);
      return Finish(srb, SS_ERR);
    }
    std::optional<Reply> scripted = answer ? answer(srb.Target(), cdb) : std::nullopt;
    const Reply r = scripted ? *scripted : Default(cdb[0]);
    const std::size_t n = std::min<std::size_t>(r.data.size(), srb.DataLength());
    if (n > 0) std::copy_n(r.data.begin(), n, srb.Data());
    if ((srb.Flags() & SRB_ENABLE_RESIDUAL_COUNT) != 0)
      srb.SetResidual(static_cast<std::uint32_t>(srb.DataLength() - n));
    if (!r.good) {
      const auto sense = srb.Sense();
      std::fill(sense.begin(), sense.end(), std::uint8_t{0});
      sense[0] = 0x70;
      sense[2] = r.key;
      sense[7] = 10;
      sense[12] = r.asc;
      sense[13] = r.ascq;
      srb.SetTargetStatus(STATUS_CHKCOND);
    }
    return Finish(srb, r.good ? SS_COMP : SS_ERR);
  }
  std::uint8_t Send(std::uint8_t, SrbAbort& srb) override { return Done(srb, SS_ABORT_FAIL); }
  std::uint8_t Send(std::uint8_t, SrbHaInquiry& srb) override {
    srb.SetAdapterCount(1);
    srb.SetAdapterScsiId(7);
    srb.SetMaxTargets(8);
    return Done(srb, SS_COMP);
  }
  std::uint8_t Send(std::uint8_t, SrbGetDevType& srb) override {
    if (srb.Target() >= targets) return Done(srb, SS_NO_DEVICE);
    srb.SetDeviceType(kDeviceTypeCdRom);
    return Done(srb, SS_COMP);
  }
  std::uint8_t Send(std::uint8_t, SrbTimeouts& srb) override { return Done(srb, SS_COMP); }
  std::uint8_t Send(std::uint8_t, SrbReset& srb) override { return Finish(srb, SS_COMP); }

  static Reply Default(std::uint8_t opcode) {
    if (opcode == 0x12) return {true, 0, 0, 0, Inquiry()};
    if (opcode == 0x00) return {};
    return Check(5, 0x20, 0);
  }
  static std::vector<std::uint8_t> Inquiry() {
    std::vector<std::uint8_t> d(36, ' ');
    d[0] = kDeviceTypeCdRom;
    d[1] = 0x80;
    d[2] = 0x02;
    d[3] = 0x02;
    d[4] = 31;
    d[5] = d[6] = d[7] = 0;
    const std::string id = "SCRIPTEDLiar drive      0001";
    std::copy(id.begin(), id.end(), d.begin() + 8);
    return d;
  }

 private:
  template <class Block>
  static std::uint8_t Done(Block& srb, std::uint8_t status) {
    srb.SetStatus(status);
    return status;
  }
  template <class Block>
  static std::uint8_t Finish(Block& srb, std::uint8_t status) {
    srb.SetStatus(status);
    if ((srb.Flags() & SRB_EVENT_NOTIFY) != 0 && srb.CompletionEvent() != nullptr) srb.CompletionEvent()->Set();
    return status;
  }
};

// Passes everything to another backend and keeps the execute requests it saw (CDB and, for
// data sent to the drive, the bytes); it may also claim a wider bus than the backend has.
class LoggingAdapter final : public HostAdapterBackend {
 public:
  struct Seen {
    std::uint8_t adapter;
    std::uint8_t target;
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
  };

  explicit LoggingAdapter(std::unique_ptr<HostAdapterBackend> inner) : inner_(std::move(inner)) {}

  std::vector<Seen> seen;
  std::function<void(const Seen&)> onExecute;  // before the request goes on
  std::optional<std::uint8_t> maxTargets;      // what the adapter inquiry claims
  std::optional<std::uint8_t> scsiId;
  // Where the adapter's units live, in place of what the backend tells.
  std::function<std::optional<UnitPlace>(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun)> places;
  // What every unit's mechanics are said to be, in place of the inner backend's answer.
  std::optional<UnitMechanics> mechanics;

  // The CDBs seen whose opcode is `opcode`, in order.
  std::vector<std::vector<std::uint8_t>> Cdbs(std::uint8_t opcode) const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Seen& s : seen)
      if (!s.cdb.empty() && s.cdb[0] == opcode) out.push_back(s.cdb);
    return out;
  }

  std::uint8_t AdapterCount() const override { return inner_->AdapterCount(); }
  std::uint8_t Send(std::uint8_t adapter, SrbExec& srb) override {
    Seen s{adapter, srb.Target(), {srb.Cdb().begin(), srb.Cdb().begin() + srb.CdbLength()}, {}};
    if ((srb.Flags() & SRB_DIR_OUT) != 0 && srb.Data() != nullptr)
      s.dataOut.assign(srb.Data(), srb.Data() + srb.DataLength());
    seen.push_back(s);
    if (onExecute) onExecute(s);
    return inner_->Send(adapter, srb);
  }
  std::uint8_t Send(std::uint8_t adapter, SrbAbort& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbHaInquiry& srb) override {
    const std::uint8_t status = inner_->Send(adapter, srb);
    if (maxTargets) srb.SetMaxTargets(*maxTargets);
    if (scsiId) srb.SetAdapterScsiId(*scsiId);
    return status;
  }
  std::uint8_t Send(std::uint8_t adapter, SrbGetDevType& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbTimeouts& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbReset& srb) override { return inner_->Send(adapter, srb); }
  std::optional<UnitPlace> LocateUnit(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override {
    return places ? places(adapter, target, lun) : inner_->LocateUnit(adapter, target, lun);
  }
  UnitMechanics Mechanics(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override {
    return mechanics ? *mechanics : inner_->Mechanics(adapter, target, lun);
  }

 private:
  std::unique_ptr<HostAdapterBackend> inner_;
};

// A drive of one of the emulator's presets ("scsi2", "teac-cdr55s", ...) with a disc, reading at once.
inline emu::VirtualDriveConfig Preset(std::string_view name) {
  emu::VirtualDriveConfig c = *emu::PresetDrive(name);
  c.medium = std::make_shared<emu::SizedMedium>(333000);
  c.timing.instant = true;
  return c;
}

inline emu::VirtualDriveConfig MmcDrive(std::shared_ptr<const emu::Medium> medium = nullptr) {
  emu::VirtualDriveConfig c;
  c.medium = medium ? std::move(medium) : std::make_shared<emu::SizedMedium>(333000);
  c.timing.instant = true;
  return c;
}

// One virtual host adapter holding `drives`, seen through a LoggingAdapter; the pointers are filled
// in when the service is loaded.
inline std::function<std::vector<std::unique_ptr<HostAdapterBackend>>(const platform::Platform&)> LoggedVirtualAdapter(
    std::vector<emu::VirtualDriveConfig> drives, emu::VirtualHostAdapter*& adapterOut, LoggingAdapter*& logOut) {
  return [drives = std::move(drives), &adapterOut, &logOut](const platform::Platform& p) {
    std::vector<std::unique_ptr<HostAdapterBackend>> backends;
    auto adapter = emu::MakeVirtualHostAdapter(p, drives);
    adapterOut = adapter.get();
    auto logged = std::make_unique<LoggingAdapter>(std::move(adapter));
    logOut = logged.get();
    backends.push_back(std::move(logged));
    return backends;
  };
}

class CdRomTest : public ::testing::Test {
 protected:
  using BackendMaker = std::function<std::vector<std::unique_ptr<HostAdapterBackend>>(const platform::Platform&)>;

  // Virtual drives as targets 0.. of adapter 0, seen through log_.
  void Start(std::vector<emu::VirtualDriveConfig> drives, const std::filesystem::path& unitsFile = {}) {
    StartWith(LoggedVirtualAdapter(std::move(drives), adapter_, log_), unitsFile);
  }

  void StartWith(BackendMaker make, const std::filesystem::path& unitsFile = {}) {
    platform_.clock = &clock_;
    platform_.prompt = askWith_ != nullptr ? askWith_ : &prompt_;
    platform_.exitProcess = [](int code) { throw ProcessExit{code}; };
    service_.Load(platform_, std::move(make));
    cdrom_ = std::make_unique<TCdROM>(service_.Connection(), platform_, unitsFile, nodes_);
  }

  // Adapter 0, the unit at `target`, identified.
  void Select(std::uint8_t target = 0) {
    cdrom_->SetHostAdapter(0);
    cdrom_->SetTarget(target);
  }

  void TearDown() override {
    cdrom_.reset();
    service_.Unload();
  }

  emu::VirtualDrive& Drive(std::uint8_t target = 0) { return adapter_->Drive(target); }

  platform::VirtualClock clock_;
  platform::ClockParticipant attached_{clock_};
  platform::ScriptedPrompt prompt_;
  platform::Prompt* askWith_ = nullptr;  // set before starting to answer otherwise than prompt_
  FakeNodes nodes_;
  platform::Platform platform_;
  LoadedService service_;
  emu::VirtualHostAdapter* adapter_ = nullptr;
  LoggingAdapter* log_ = nullptr;
  std::unique_ptr<TCdROM> cdrom_;
};

}  // namespace ferrolite::test
