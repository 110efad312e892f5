// The drive list: every host adapter and target is probed once, under the crash guard, and the
// CD-ROM units found become the lines the user picks from. Also the selection from that list and
// the reservation of the selected drive's node.
#include <optional>

#include "device/CdRom.h"
#include "device/U_BadUnits.h"

namespace ferrolite {

const std::vector<TDriveLine>& TCdROM::DeviceList() {
  if (!FDrives.empty()) return FDrives;
  TBadUnits guard(platform::SettingsStore::FromEnvironment(), GetPlatform().GetClock());
  guard.SetKey(TBadUnits::kDefaultKey);
  guard.Load();
  if (guard.HasCrashed()) {
    std::string text = MessageText(46, "Some drives has caused Ferrolite to crash. You shall click on");
    for (const std::string& line : {MessageText(47, "* Retry if you want to use these drives (Ferrolite might crash)"),
                                    MessageText(48, "* Ignore to skip these drives (they won't appear in the list)"),
                                    MessageText(49, "* Abort to terminate now.")})
      text += "\r\n\t" + line;
    switch (GetPlatform().Ask(text, MessageText(50, "CD Unit Problem"), platform::PromptIcon::Error,
                              platform::PromptButtons::AbortRetryIgnore)) {
      case platform::PromptAnswer::Abort:
        GetPlatform().Exit(0);
      case platform::PromptAnswer::Retry:
        guard.ClearAll();
        break;
      default:
        break;
    }
  }
  ScanAdapters(guard);
  return FDrives;
}

void TCdROM::ScanAdapters(TBadUnits& guard) {
  constexpr std::uint8_t kLun = 0;  // only the first logical unit of each target is probed
  FLun = kLun;
  FSkipped.clear();
  const std::uint8_t adapters = FAspi.AdapterCount();
  for (std::uint8_t a = 0; a < adapters; ++a) {
    SetHostAdapter(a);
    if (!FAdapterOk) continue;
    for (std::uint8_t t = 0; t < FMaxTargets; ++t) {
      if (t == FAdapterScsiId) continue;
      if (guard.IsBad(a, t, kLun)) {
        FSkipped.push_back({a, t, kLun, TProbeSkip::Crashed});
        continue;
      }
      // The mark is on disk before the probe and cleared after it: a probe that takes the
      // process down leaves it set for the next start. Another process probing the same unit
      // goes first.
      switch (guard.StartProbe(a, t, kLun)) {
        case TProbeStart::Crashed:
          FSkipped.push_back({a, t, kLun, TProbeSkip::Crashed});
          continue;
        case TProbeStart::Busy:
          FSkipped.push_back({a, t, kLun, TProbeSkip::Busy});
          continue;
        case TProbeStart::Marked:
        case TProbeStart::Unguarded:
          break;
      }
      SetTarget(t);
      guard.MarkDone(a, t, kLun);
      if (GetDeviceType() != kDeviceTypeCdRom) continue;
      FindUnitNode();
      std::vector<std::string> nodes = FDeviceMap.Nodes();
      std::string shown;
      for (const std::string& node : nodes) shown += (shown.empty() ? "" : ", ") + node;
      FDrives.push_back({FormatDriveLine(a, t, kLun, FVendorId, FProductId, FProductRevision, shown),
                         PackAddress(a, t, CanWriteCdr(), kLun), std::move(nodes), FVendorId, FProductId,
                         FProductRevision});
    }
  }
}

void TCdROM::SelectDevice(std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= FDrives.size()) return;
  const UnpackedAddress unit = UnpackAddress(FDrives[static_cast<std::size_t>(index)].Address);
  SetHostAdapter(unit.adapter);
  FLun = unit.lun;
  SetTarget(unit.target);
}

std::int64_t TCdROM::CurrentDeviceIndex() const {
  for (std::size_t i = 0; i < FDrives.size(); ++i)
    if (MatchAddress(FDrives[i].Address, FHostAdapter, FTarget, FLun, -1)) return static_cast<std::int64_t>(i);
  return -1;
}

bool TCdROM::LockVolume() {
  FindUnitNode();
  return FDeviceMap.Lock(true);
}

void TCdROM::FindUnitNode() {
  const AspiService* service = FAspi.Service();
  const std::optional<UnitPlace> place =
      service != nullptr ? service->LocateUnit(FHostAdapter, FTarget, FLun) : std::nullopt;
  // A located unit is never matched by name: two drives of one model would share a node.
  if (place) {
    FDeviceMap.FindNode(*place);
  } else {
    FDeviceMap.FindNode(FVendorId + " " + FProductId);
  }
}

bool TCdROM::UnlockVolume() { return !FDeviceMap.Lock(false); }

}  // namespace ferrolite
