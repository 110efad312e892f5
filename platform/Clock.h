#pragma once
// Every sleep, wait and "now" of the drive layers goes through a Clock, so that tests can run the
// second-long waits of the drive protocol (abort rounds, unit-ready waits) in virtual time.
#include <chrono>
#include <cstdint>

namespace ferrolite::platform {

using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A wait that never times out.
inline constexpr Millis kInfinite = Millis::max();

enum class WaitResult { Signalled, TimedOut };

class Event;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint Now() const = 0;
  virtual void SleepFor(Millis duration) = 0;
  // Waits until `event` is set or `timeout` has passed.
  virtual WaitResult Wait(Event& event, Millis timeout) = 0;

  // A thread that sleeps or waits on a virtual clock must be attached to it for as long as it runs
  // (Thread and ClockParticipant do this); the real clock ignores both calls.
  virtual void AttachThread() {}
  virtual void DetachThread() {}

 protected:
  friend class Event;
  // Event state lives with the clock, so that a virtual clock can see every wake-up.
  virtual void SetEvent(Event& event) = 0;
  virtual void ResetEvent(Event& event) = 0;
  virtual bool IsEventSet(const Event& event) const = 0;
};

// The process's real steady clock.
Clock& RealClock();

// Milliseconds between two time points, for "has the deadline passed" checks.
inline std::int64_t ElapsedMs(TimePoint from, TimePoint to) {
  return std::chrono::duration_cast<Millis>(to - from).count();
}

// Attaches the current thread to a clock for the lifetime of the object.
class ClockParticipant {
 public:
  explicit ClockParticipant(Clock& clock) : clock_(clock) { clock_.AttachThread(); }
  ~ClockParticipant() { clock_.DetachThread(); }
  ClockParticipant(const ClockParticipant&) = delete;
  ClockParticipant& operator=(const ClockParticipant&) = delete;

 private:
  Clock& clock_;
};

}  // namespace ferrolite::platform
