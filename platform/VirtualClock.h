#pragma once
// Virtual time for tests: time stands still while any attached thread runs, and jumps to the
// earliest pending deadline once every attached thread is waiting. A second-long protocol wait
// then costs microseconds, and the order of events is the order their deadlines give.
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

#include "platform/Clock.h"

namespace ferrolite::platform {

class VirtualClock final : public Clock {
 public:
  VirtualClock();
  ~VirtualClock() override;

  TimePoint Now() const override;
  void SleepFor(Millis duration) override;
  WaitResult Wait(Event& event, Millis timeout) override;
  void AttachThread() override;
  void DetachThread() override;

  // Milliseconds of virtual time since construction.
  std::int64_t ElapsedMs() const;

 protected:
  void SetEvent(Event& event) override;
  void ResetEvent(Event& event) override;
  bool IsEventSet(const Event& event) const override;

 private:
  struct Waiter;
  WaitResult WaitLocked(std::unique_lock<std::mutex>& lock, Event* event, Millis timeout);
  void AdvanceIfIdleLocked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint now_;
  TimePoint start_;
  std::size_t running_ = 0;  // attached threads not inside a wait
  std::list<Waiter*> waiters_;
};

}  // namespace ferrolite::platform
