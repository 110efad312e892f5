#pragma once
// System beeps. Most machines this runs on have no speaker; the default beeper is silent.
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace ferrolite::platform {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep(unsigned frequencyHz, Millis duration) = 0;
};

// Does nothing; the default where there is no sound.
class SilentBeeper final : public Beeper {
 public:
  void Beep(unsigned, Millis) override {}
};

// Remembers every beep, for tests.
class RecordingBeeper final : public Beeper {
 public:
  struct Tone {
    unsigned frequencyHz;
    Millis duration;
  };
  void Beep(unsigned frequencyHz, Millis duration) override;
  std::vector<Tone> Tones() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Tone> tones_;
};

}  // namespace ferrolite::platform
