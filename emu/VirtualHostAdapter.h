#pragma once
// The virtual host adapter: one adapter whose targets 0..n-1 are the configured virtual drives,
// served to the pass-through service like any other host adapter backend.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "aspi/AspiService.h"
#include "emu/VirtualDrive.h"
#include "emu/VirtualDriveConfig.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace ferrolite::emu {

class VirtualHostAdapter final : public HostAdapterBackend {
 public:
  static constexpr std::uint8_t kAdapterScsiId = 7;
  // Targets 0-6: the adapter itself holds id 7 of its narrow bus.
  static constexpr std::size_t kMaxDrives = kAdapterScsiId;
  static constexpr std::uint32_t kMaxTransfer = 65536U * 4U;

  // Throws std::invalid_argument for more than kMaxDrives drives.
  VirtualHostAdapter(platform::Clock& clock, std::vector<VirtualDriveConfig> drives);

  std::uint8_t AdapterCount() const override { return 1; }
  std::uint8_t Send(std::uint8_t adapter, SrbExec& srb) override;
  std::uint8_t Send(std::uint8_t adapter, SrbAbort& srb) override;
  std::uint8_t Send(std::uint8_t adapter, SrbHaInquiry& srb) override;
  std::uint8_t Send(std::uint8_t adapter, SrbGetDevType& srb) override;
  std::uint8_t Send(std::uint8_t adapter, SrbTimeouts& srb) override;
  std::uint8_t Send(std::uint8_t adapter, SrbReset& srb) override;
  // A drive with a known source is a virtual unit of that source; others say nothing.
  std::optional<UnitPlace> LocateUnit(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override;
  // Instant for a drive in instant mode: it models every time it takes itself.
  UnitMechanics Mechanics(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override;

  std::size_t DriveCount() const { return drives_.size(); }
  // The drive at a target, for the user's side of it (tray, disc, faults). Throws std::out_of_range.
  VirtualDrive& Drive(std::uint8_t target);

 private:
  // The drive at target/lun, or nullptr when there is none.
  VirtualDrive* Find(std::uint8_t target, std::uint8_t lun) const;

  std::vector<std::unique_ptr<VirtualDrive>> drives_;
};

std::unique_ptr<VirtualHostAdapter> MakeVirtualHostAdapter(const platform::Platform& platform,
                                                           std::vector<VirtualDriveConfig> drives);

}  // namespace ferrolite::emu
