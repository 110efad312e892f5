#include "preload/PreloadState.h"

namespace ferrolite::preload {

std::shared_ptr<NodeSettings> PreloadState::SettingsOf(dev_t device, ino_t inode) {
  std::lock_guard lock(mutex_);
  for (auto it = settings_.begin(); it != settings_.end(); ++it) {
    if (it->device == device && it->inode == inode) {
      settings_.splice(settings_.begin(), settings_, it);
      return settings_.front().settings;
    }
  }
  // Closing is not watched, so the list is bounded instead.
  if (settings_.size() >= kMaxRemembered) settings_.pop_back();
  settings_.push_front({device, inode, std::make_shared<NodeSettings>()});
  return settings_.front().settings;
}

PreloadState& PreloadState::Process() {
  // Never destroyed: programs still call stat and ioctl from exit handlers and other threads
  // while the process ends.
  static PreloadState& state = *std::make_unique<PreloadState>(ConfigFromEnvironment()).release();
  return state;
}

}  // namespace ferrolite::preload
