// The real clock: the process's steady clock, with event waits on the event's own mutex and
// condition variable.
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/Event.h"

namespace ferrolite::platform {
namespace {

class SteadyClock final : public Clock {
 public:
  static constexpr std::chrono::microseconds kSpin{200};

  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  void SleepFor(Millis duration) override {
    const auto deadline = DeadlineAfter(Now(), duration);
    if (!deadline) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours{24});
    }
    std::this_thread::sleep_until(*deadline);
  }

  WaitResult Wait(Event& event, Millis timeout) override {
    Event::State& state = event.GetState();
    // A drive command's answer usually comes within microseconds; waking from a condition
    // variable costs tens of them, on every one of a dump's many thousand commands. A short
    // spin first catches the quick answers.
    if (timeout > Millis{0}) {
      const auto spinUntil = Now() + kSpin;
      do {
        {
          std::lock_guard lock(state.mutex);
          if (state.set) return WaitResult::Signalled;
        }
        std::this_thread::yield();
      } while (Now() < spinUntil);
    }
    std::unique_lock lock(state.mutex);
    const auto isSet = [&state] { return state.set; };
    const auto deadline = DeadlineAfter(Now(), timeout);
    if (!deadline) {
      state.cv.wait(lock, isSet);
      return WaitResult::Signalled;
    }
    return state.cv.wait_until(lock, *deadline, isSet) ? WaitResult::Signalled : WaitResult::TimedOut;
  }

 protected:
  void SetEvent(Event& event) override {
    Event::State& state = event.GetState();
    // Notified under the lock: a woken waiter may destroy the event as soon as it can take the lock.
    std::lock_guard lock(state.mutex);
    state.set = true;
    state.cv.notify_all();
  }

  void ResetEvent(Event& event) override {
    Event::State& state = event.GetState();
    std::lock_guard lock(state.mutex);
    state.set = false;
  }

  bool IsEventSet(const Event& event) const override {
    Event::State& state = event.GetState();
    std::lock_guard lock(state.mutex);
    return state.set;
  }
};

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace ferrolite::platform
