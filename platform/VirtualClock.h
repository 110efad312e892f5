#pragma once
// Virtual time for tests: time stands still while any attached thread runs, and jumps to the
// earliest pending deadline once every attached thread is waiting. A second-long protocol wait
// then costs microseconds, and the order of events is the order their deadlines give.
// A thread that is not attached is not waited for: one that starts several attached threads should
// be attached while it does so, or the first ones may find the clock idle and move it on before the
// last one exists.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

  // When every waiter has waited this long in wall time without a time-out and nothing has changed,
  // the test has deadlocked: the clock says so on stderr and aborts instead of hanging.
  void SetDeadlockGrace(Millis wallTime);

 protected:
  void SetEvent(Event& event) override;
  void ResetEvent(Event& event) override;
  bool IsEventSet(const Event& event) const override;

 private:
  struct Waiter;
  // Thread counts a new thread as attached before it runs, so that time cannot advance in between.
  friend class Thread;
  void PreAttach();
  void AdoptPreAttach();
  void CancelPreAttach();

  WaitResult WaitLocked(std::unique_lock<std::mutex>& lock, Event* event, Millis timeout);
  void AdvanceIfIdleLocked();
  void WakeLocked(Waiter& waiter, WaitResult result);
  bool StuckLocked() const;
  [[noreturn]] void ReportDeadlockLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint now_;
  TimePoint start_;
  std::size_t running_ = 0;  // attached threads not inside a wait
  std::list<Waiter*> waiters_;
  const std::uint64_t id_;        // names this clock in the threads' attachment records
  std::uint64_t generation_ = 0;  // bumped on every change, so the deadlock watch sees progress
  Millis deadlockGrace_;
};

}  // namespace ferrolite::platform
