#pragma once
// Manual-reset event: stays set until Reset; every waiter sees it. Bound to the clock that times
// its waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Clock.h"

namespace ferrolite::platform {

class Event {
 public:
  explicit Event(Clock& clock, std::string name = {});
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() { clock_.SetEvent(*this); }
  void Reset() { clock_.ResetEvent(*this); }
  bool IsSet() const { return clock_.IsEventSet(*this); }
  WaitResult Wait(Millis timeout) { return clock_.Wait(*this, timeout); }

  Clock& GetClock() const { return clock_; }
  const std::string& Name() const { return name_; }
  // A small number that identifies the event in diagnostics (the counterpart of a handle).
  std::uint32_t Handle() const { return handle_; }

  // State used by the clock implementations only.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool set = false;
  };
  State& GetState() const { return state_; }

 private:
  Clock& clock_;
  std::string name_;
  std::uint32_t handle_;
  mutable State state_;
};

}  // namespace ferrolite::platform
