#include "emu/DriveState.h"

#include <utility>

namespace ferrolite::emu {

DriveState::DriveState(const VirtualDriveConfig& config, platform::TimePoint now)
    : spinUpDelay_(config.spinUpDelay), medium_(config.medium), modes_(config) {
  SpinUp(now);
}

std::optional<Sense> DriveState::NoMedium() const {
  if (trayOpen_) return sense::kNoMediumTrayOpen;
  if (medium_ == nullptr) return mediumLost_ ? sense::kMediumNotPresent : sense::kNoMediumTrayClosed;
  return std::nullopt;
}

std::optional<Sense> DriveState::NotReady(platform::TimePoint now) const {
  if (auto missing = NoMedium()) return missing;
  if (spinning_ && now < readyAt_) return sense::kBecomingReady;
  return std::nullopt;
}

void DriveState::OpenTray() {
  trayOpen_ = true;
  mediumLost_ = false;
  spinning_ = false;
}

void DriveState::CloseTray(platform::TimePoint now) {
  if (!trayOpen_) return;
  trayOpen_ = false;
  SpinUp(now);
}

void DriveState::InsertMedium(std::shared_ptr<const Medium> medium, platform::TimePoint now) {
  medium_ = std::move(medium);
  mediumLost_ = false;
  spinning_ = false;
  SpinUp(now);
}

void DriveState::RemoveMedium() {
  medium_.reset();
  mediumLost_ = false;
  spinning_ = false;
}

void DriveState::LoseMedium() {
  medium_.reset();
  mediumLost_ = true;
  spinning_ = false;
}

platform::TimePoint DriveState::SpinUp(platform::TimePoint now) {
  if (MediumLoaded() && !spinning_) {
    spinning_ = true;
    readyAt_ = now + spinUpDelay_;
  }
  return spinning_ ? readyAt_ : now;
}

void DriveState::SetPreventRemoval(bool prevent) {
  preventRemoval_ = prevent;
  modes_.SetLockState(prevent);
}

void DriveState::PowerOnReset() {
  modes_.RestoreDefaults();
  SetPreventRemoval(false);
}

}  // namespace ferrolite::emu
