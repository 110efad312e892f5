#include "platform/Beeper.h"

namespace ferrolite::platform {

void RecordingBeeper::Beep(unsigned frequencyHz, Millis duration) {
  std::lock_guard lock(mutex_);
  tones_.push_back({frequencyHz, duration});
}

std::vector<RecordingBeeper::Tone> RecordingBeeper::Tones() const {
  std::lock_guard lock(mutex_);
  return tones_;
}

}  // namespace ferrolite::platform
