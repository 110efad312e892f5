// Virtual time: the clock only moves when every attached thread waits, and then straight to the
// earliest deadline. All state, including the set flags of its events, is guarded by one mutex.
#include "platform/VirtualClock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/Deadline.h"
#include "platform/Event.h"

namespace ferrolite::platform {

struct VirtualClock::Waiter {
  Event* event = nullptr;             // nullptr: a plain sleep
  std::optional<TimePoint> deadline;  // none: no time-out
  bool counted = false;               // the thread is attached, so its wait took it out of running_
  bool woken = false;
  WaitResult result = WaitResult::TimedOut;
};

namespace {

// Which clocks the current thread is attached to, and how deeply (nested attaches are harmless).
struct Attachment {
  std::uint64_t clockId;
  std::size_t depth;
};
thread_local std::vector<Attachment> threadAttachments;

std::atomic<std::uint64_t> nextClockId{1};

// A wall-clock wait longer than any honest pause of a test.
constexpr Millis kDefaultDeadlockGrace{10'000};

std::vector<Attachment>::iterator FindAttachment(std::uint64_t clockId) {
  return std::find_if(threadAttachments.begin(), threadAttachments.end(),
                      [clockId](const Attachment& a) { return a.clockId == clockId; });
}

bool AttachedHere(std::uint64_t clockId) { return FindAttachment(clockId) != threadAttachments.end(); }

}  // namespace

VirtualClock::VirtualClock()
    : now_(TimePoint{std::chrono::hours{24}}),
      start_(now_),
      id_(nextClockId.fetch_add(1, std::memory_order_relaxed)),
      deadlockGrace_(kDefaultDeadlockGrace) {}

VirtualClock::~VirtualClock() {
  std::lock_guard lock(mutex_);
  if (!waiters_.empty()) {
    std::fprintf(stderr, "VirtualClock destroyed while %zu thread(s) still wait on it\n", waiters_.size());
    std::abort();
  }
}

TimePoint VirtualClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t VirtualClock::ElapsedMs() const {
  std::lock_guard lock(mutex_);
  return std::chrono::duration_cast<Millis>(now_ - start_).count();
}

void VirtualClock::SetDeadlockGrace(Millis wallTime) {
  std::lock_guard lock(mutex_);
  deadlockGrace_ = wallTime;
}

void VirtualClock::SleepFor(Millis duration) {
  std::unique_lock lock(mutex_);
  WaitLocked(lock, nullptr, duration);
}

WaitResult VirtualClock::Wait(Event& event, Millis timeout) {
  std::unique_lock lock(mutex_);
  return WaitLocked(lock, &event, timeout);
}

void VirtualClock::AttachThread() {
  std::lock_guard lock(mutex_);
  ++generation_;
  if (const auto it = FindAttachment(id_); it != threadAttachments.end()) {
    ++it->depth;
    return;
  }
  threadAttachments.push_back({id_, 1});
  ++running_;
}

void VirtualClock::DetachThread() {
  std::lock_guard lock(mutex_);
  const auto it = FindAttachment(id_);
  if (it == threadAttachments.end()) return;
  if (--it->depth > 0) return;
  threadAttachments.erase(it);
  --running_;
  ++generation_;
  // The last running thread leaving lets time move on.
  AdvanceIfIdleLocked();
  cv_.notify_all();
}

void VirtualClock::PreAttach() {
  std::lock_guard lock(mutex_);
  ++running_;
  ++generation_;
}

void VirtualClock::AdoptPreAttach() {
  std::lock_guard lock(mutex_);
  if (const auto it = FindAttachment(id_); it != threadAttachments.end()) {
    ++it->depth;
    --running_;  // already counted by its own attach
    return;
  }
  threadAttachments.push_back({id_, 1});
}

void VirtualClock::CancelPreAttach() {
  std::lock_guard lock(mutex_);
  --running_;
  ++generation_;
  AdvanceIfIdleLocked();
  cv_.notify_all();
}

void VirtualClock::SetEvent(Event& event) {
  std::lock_guard lock(mutex_);
  event.GetState().set = true;
  ++generation_;
  for (Waiter* waiter : waiters_) {
    // Counting the waiter as running here, before its thread is scheduled, keeps time still until
    // it has actually resumed.
    if (waiter->event == &event && !waiter->woken) WakeLocked(*waiter, WaitResult::Signalled);
  }
  cv_.notify_all();
}

void VirtualClock::ResetEvent(Event& event) {
  std::lock_guard lock(mutex_);
  event.GetState().set = false;
  ++generation_;
}

bool VirtualClock::IsEventSet(const Event& event) const {
  std::lock_guard lock(mutex_);
  return event.GetState().set;
}

WaitResult VirtualClock::WaitLocked(std::unique_lock<std::mutex>& lock, Event* event, Millis timeout) {
  if (event != nullptr && event->GetState().set) return WaitResult::Signalled;
  // A zero time-out is a poll: it needs no time to pass, so it must not wait for the others.
  if (timeout <= Millis::zero()) return WaitResult::TimedOut;

  Waiter self;
  self.event = event;
  self.deadline = DeadlineAfter(now_, timeout);
  self.counted = AttachedHere(id_);
  const auto position = waiters_.insert(waiters_.end(), &self);
  if (self.counted) --running_;
  ++generation_;
  AdvanceIfIdleLocked();

  while (!self.woken) {
    if (!StuckLocked()) {
      cv_.wait(lock);
      continue;
    }
    const std::uint64_t seen = generation_;
    const auto moved = [&] { return self.woken || generation_ != seen; };
    const auto wallDeadline = DeadlineAfter(RealClock().Now(), deadlockGrace_);
    if (!wallDeadline) {
      cv_.wait(lock, moved);
    } else if (!cv_.wait_until(lock, *wallDeadline, moved) && StuckLocked()) {
      ReportDeadlockLocked();
    }
  }

  waiters_.erase(position);
  ++generation_;
  // A thread that is not attached held time still only until it resumed.
  AdvanceIfIdleLocked();
  // Leaving may also leave the rest stuck; they must start watching for a deadlock.
  if (StuckLocked()) cv_.notify_all();
  return self.result;
}

void VirtualClock::WakeLocked(Waiter& waiter, WaitResult result) {
  waiter.woken = true;
  waiter.result = result;
  if (waiter.counted) ++running_;
}

void VirtualClock::AdvanceIfIdleLocked() {
  if (running_ != 0) return;
  std::optional<TimePoint> earliest;
  for (const Waiter* waiter : waiters_) {
    if (waiter->woken) return;  // someone is about to resume; it may still change the plan
    if (waiter->deadline && (!earliest || *waiter->deadline < *earliest)) earliest = waiter->deadline;
  }
  if (!earliest) return;
  now_ = std::max(now_, *earliest);
  for (Waiter* waiter : waiters_) {
    if (waiter->deadline && *waiter->deadline <= now_) WakeLocked(*waiter, WaitResult::TimedOut);
  }
  ++generation_;
  cv_.notify_all();
}

bool VirtualClock::StuckLocked() const {
  if (running_ != 0 || waiters_.empty()) return false;
  return std::none_of(waiters_.begin(), waiters_.end(),
                      [](const Waiter* waiter) { return waiter->woken || waiter->deadline.has_value(); });
}

void VirtualClock::ReportDeadlockLocked() const {
  std::fprintf(stderr,
               "VirtualClock deadlock at virtual time %lld ms: every thread of the clock waits without a "
               "time-out and nothing has changed for %lld ms of wall time. Waiting:\n",
               static_cast<long long>(std::chrono::duration_cast<Millis>(now_ - start_).count()),
               static_cast<long long>(deadlockGrace_.count()));
  for (const Waiter* waiter : waiters_) {
    if (waiter->event == nullptr) {
      std::fprintf(stderr, "  a sleep%s\n", waiter->counted ? "" : " (thread not attached)");
    } else {
      std::fprintf(stderr, "  event %u \"%s\"%s\n", waiter->event->Handle(), waiter->event->Name().c_str(),
                   waiter->counted ? "" : " (thread not attached)");
    }
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace ferrolite::platform
