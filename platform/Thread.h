#pragma once
// A joinable worker thread with a priority, attached to a clock for its whole run.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/Clock.h"

namespace ferrolite::platform {

enum class ThreadPriority { Idle, Normal };

class Thread {
 public:
  Thread() = default;
  // Starts `body` at once. Idle priority asks the scheduler for SCHED_IDLE (falling back to the
  // lowest nice value the process may set); a refusal leaves the thread at normal priority.
  Thread(Clock& clock, ThreadPriority priority, std::string name, std::function<void()> body);
  ~Thread();  // joins
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept;

  bool Joinable() const { return thread_.joinable(); }
  // Waits through the clock, so a thread attached to a virtual clock may join without stopping time.
  void Join();
  // Lets the thread run on unwatched; it must touch nothing it does not own once abandoned.
  void Detach();

 private:
  std::thread thread_;
  std::shared_ptr<Event> finished_;  // set by the thread when its body has returned
};

}  // namespace ferrolite::platform
