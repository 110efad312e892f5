#include "emu/VirtualHostAdapter.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrolite::emu {
namespace {

constexpr std::uint8_t kPeripheralCdDvd = 0x05;
constexpr std::uint8_t kResidualSupported = 0x01;
constexpr std::string_view kManagerId = "FERROLITE VIRT";
constexpr std::string_view kAdapterId = "Virtual adapter";

void PutBlankPadded(std::span<std::uint8_t, 16> field, std::string_view text) {
  std::fill(field.begin(), field.end(), std::uint8_t{' '});
  std::copy_n(text.begin(), std::min(field.size(), text.size()), field.begin());
}

// Ends a block at once; the event, when asked for, is signalled so that no waiter is left behind.
template <class Block>
std::uint8_t AnswerNow(Block& srb, std::uint8_t status) {
  platform::Event* event = (srb.Flags() & SRB_EVENT_NOTIFY) != 0 ? srb.CompletionEvent() : nullptr;
  srb.SetStatus(status);
  if (event != nullptr) event->Set();
  return status;
}

template <class Block>
std::uint8_t Answer(Block& srb, std::uint8_t status) {
  srb.SetStatus(status);
  return status;
}

}  // namespace

VirtualHostAdapter::VirtualHostAdapter(platform::Clock& clock, std::vector<VirtualDriveConfig> drives) {
  if (drives.size() > kMaxDrives) throw std::invalid_argument("a virtual adapter holds at most 7 drives");
  drives_.reserve(drives.size());
  for (std::size_t t = 0; t < drives.size(); ++t)
    drives_.push_back(std::make_unique<VirtualDrive>(clock, std::move(drives[t]), "vdrive " + std::to_string(t)));
}

VirtualDrive* VirtualHostAdapter::Find(std::uint8_t target, std::uint8_t lun) const {
  if (target >= drives_.size() || lun != 0) return nullptr;
  return drives_[target].get();
}

std::optional<UnitPlace> VirtualHostAdapter::LocateUnit(std::uint8_t adapter, std::uint8_t target,
                                                        std::uint8_t lun) const {
  const VirtualDrive* drive = adapter == 0 ? Find(target, lun) : nullptr;
  if (drive == nullptr || drive->Config().source.empty()) return std::nullopt;
  UnitPlace place;
  place.kind = UnitPlace::Kind::Virtual;
  place.source = drive->Config().source;
  return place;
}

UnitMechanics VirtualHostAdapter::Mechanics(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const {
  const VirtualDrive* drive = adapter == 0 ? Find(target, lun) : nullptr;
  return drive != nullptr && drive->Config().timing.instant ? UnitMechanics::Instant : UnitMechanics::Real;
}

VirtualDrive& VirtualHostAdapter::Drive(std::uint8_t target) {
  if (target >= drives_.size()) throw std::out_of_range("no virtual drive at target " + std::to_string(target));
  return *drives_[target];
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbExec& srb) {
  if (adapter != 0) return AnswerNow(srb, SS_INVALID_HA);
  if (srb.CdbLength() == 0 || srb.CdbLength() > SrbExec::kCdbSize) return AnswerNow(srb, SS_INVALID_SRB);
  // The logical unit is the drive's to judge (it answers INQUIRY for any unit).
  if (srb.Target() >= drives_.size()) {
    // Nothing answers the selection: a transport error, no sense.
    srb.SetHaStatus(HASTAT_SEL_TO);
    srb.SetTargetStatus(STATUS_GOOD);
    std::fill(srb.Sense().begin(), srb.Sense().end(), std::uint8_t{0});
    return AnswerNow(srb, SS_ERR);
  }
  drives_[srb.Target()]->Submit(srb);
  return SS_PENDING;
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbAbort& srb) {
  if (adapter != 0) return Answer(srb, SS_INVALID_HA);
  // The request is only compared with the drives' own, never followed: it may be long gone.
  for (const auto& drive : drives_) {
    switch (drive->Abort(srb.Request())) {
      case VirtualDrive::AbortResult::Aborted:
        return Answer(srb, SS_COMP);
      case VirtualDrive::AbortResult::Refused:
        return Answer(srb, SS_ABORT_FAIL);
      case VirtualDrive::AbortResult::NotFound:
        break;
    }
  }
  return Answer(srb, SS_ABORT_FAIL);
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbHaInquiry& srb) {
  if (adapter != 0) return Answer(srb, SS_INVALID_HA);
  srb.SetAdapterCount(1);
  srb.SetAdapterScsiId(kAdapterScsiId);
  PutBlankPadded(srb.ManagerId(), kManagerId);
  PutBlankPadded(srb.AdapterId(), kAdapterId);
  srb.SetAlignMask(0);
  srb.SetResidualByte(kResidualSupported);
  srb.SetMaxTargets(static_cast<std::uint8_t>(std::max<std::size_t>(drives_.size(), 1)));
  srb.SetMaxTransfer(kMaxTransfer);
  return Answer(srb, SS_COMP);
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbGetDevType& srb) {
  if (adapter != 0) return Answer(srb, SS_INVALID_HA);
  if (Find(srb.Target(), srb.Lun()) == nullptr) return Answer(srb, SS_NO_DEVICE);
  srb.SetDeviceType(kPeripheralCdDvd);
  return Answer(srb, SS_COMP);
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbTimeouts& srb) {
  if (adapter != 0) return Answer(srb, SS_INVALID_HA);
  VirtualDrive* drive = Find(srb.Target(), srb.Lun());
  if (drive == nullptr) return Answer(srb, SS_NO_DEVICE);
  switch (srb.Flags() & (SRB_DIR_IN | SRB_DIR_OUT)) {
    case SRB_DIR_IN:
      srb.SetTimeout(drive->TimeoutSeconds());
      return Answer(srb, SS_COMP);
    case SRB_DIR_OUT:
      drive->SetTimeoutSeconds(srb.Timeout());
      return Answer(srb, SS_COMP);
    default:
      return Answer(srb, SS_INVALID_SRB);
  }
}

std::uint8_t VirtualHostAdapter::Send(std::uint8_t adapter, SrbReset& srb) {
  if (adapter != 0) return AnswerNow(srb, SS_INVALID_HA);
  VirtualDrive* drive = Find(srb.Target(), srb.Lun());
  if (drive == nullptr) return AnswerNow(srb, SS_NO_DEVICE);
  drive->Reset(srb);
  return SS_PENDING;
}

std::unique_ptr<VirtualHostAdapter> MakeVirtualHostAdapter(const platform::Platform& platform,
                                                           std::vector<VirtualDriveConfig> drives) {
  return std::make_unique<VirtualHostAdapter>(platform.GetClock(), std::move(drives));
}

}  // namespace ferrolite::emu
