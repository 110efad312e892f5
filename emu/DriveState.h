#pragma once
// The mechanical and logical state of one drive: tray, disc, spindle, medium lock and mode
// parameters. Plain data with the rules of their changes; the drive guards it with its lock.
#include <cstdint>
#include <memory>
#include <optional>

#include "emu/Medium.h"
#include "emu/ModePages.h"
#include "emu/ScsiSense.h"
#include "emu/VirtualDriveConfig.h"
#include "platform/Clock.h"

namespace ferrolite::emu {

class DriveState {
 public:
  // Powers on with the configured disc loaded and spinning up.
  DriveState(const VirtualDriveConfig& config, platform::TimePoint now);

  // Why a medium access would fail now (tray open, no disc, still spinning up); none when ready.
  // A stopped disc counts as ready: the drive spins it up on the next access, as MMC drives do
  // from standby.
  std::optional<Sense> NotReady(platform::TimePoint now) const;
  // NOT READY / medium not present with the tray state; none when a disc is loaded.
  std::optional<Sense> NoMedium() const;

  bool TrayOpen() const { return trayOpen_; }
  bool HasMedium() const { return medium_ != nullptr; }  // in the drive or on its open tray
  bool MediumLoaded() const { return !trayOpen_ && medium_ != nullptr; }
  const std::shared_ptr<const Medium>& GetMedium() const { return medium_; }
  bool Spinning() const { return spinning_; }

  // Opening stops the disc; closing loads whatever lies on the tray and starts it spinning.
  void OpenTray();
  void CloseTray(platform::TimePoint now);
  // With the tray closed the disc goes straight in and spins up, as in a changer.
  void InsertMedium(std::shared_ptr<const Medium> medium, platform::TimePoint now);
  void RemoveMedium();
  // The disc is gone while the tray stays shut (a fault plan's removal): until the tray opens or
  // a disc is inserted, the drive reports the medium as simply not present.
  void LoseMedium();

  // Starts the spindle if a disc is loaded and stopped; returns when the disc will be ready.
  platform::TimePoint SpinUp(platform::TimePoint now);
  void SpinDown() { spinning_ = false; }

  bool RemovalPrevented() const { return preventRemoval_; }
  void SetPreventRemoval(bool prevent);

  // The sector after the last one read: a read elsewhere costs a seek.
  std::int32_t HeadPosition() const { return headPosition_; }
  void SetHeadPosition(std::int32_t lba) { headPosition_ = lba; }

  ModeParameters& Modes() { return modes_; }
  const ModeParameters& Modes() const { return modes_; }

  // Back to power-on values, except the tray, the disc and the spindle, which a reset does not move.
  void PowerOnReset();

 private:
  platform::Millis spinUpDelay_;
  bool trayOpen_ = false;
  std::shared_ptr<const Medium> medium_;
  bool mediumLost_ = false;
  std::int32_t headPosition_ = 0;
  bool spinning_ = false;
  platform::TimePoint readyAt_{};
  bool preventRemoval_ = false;
  ModeParameters modes_;
};

}  // namespace ferrolite::emu
