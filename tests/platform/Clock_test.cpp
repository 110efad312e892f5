#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/Event.h"

namespace ferrolite::platform {
namespace {

TEST(RealClock, WaitOnAnUnsetEventTimesOutNoSooner) {
  Clock& clock = RealClock();
  Event event(clock, "never");
  const TimePoint before = clock.Now();
  EXPECT_EQ(event.Wait(Millis{20}), WaitResult::TimedOut);
  EXPECT_GE(ElapsedMs(before, clock.Now()), 20);
  EXPECT_EQ(event.Wait(Millis{0}), WaitResult::TimedOut);
}

TEST(RealClock, SleepLastsAtLeastItsDuration) {
  Clock& clock = RealClock();
  const TimePoint before = clock.Now();
  clock.SleepFor(Millis{15});
  EXPECT_GE(ElapsedMs(before, clock.Now()), 15);
}

TEST(RealClock, ASetEventSatisfiesEveryWaitUntilReset) {
  Event event(RealClock(), "ready");
  event.Set();
  // The longest time-outs must not overflow the clock's time point on the way.
  for (const Millis timeout : {Millis{0}, Millis{10}, Millis{60'000}, Millis::max() - Millis{1}, kInfinite}) {
    EXPECT_EQ(event.Wait(timeout), WaitResult::Signalled) << timeout.count();
  }
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(Millis{1}), WaitResult::TimedOut);
}

TEST(RealClock, SetFromAnotherThreadReleasesAWaitWithoutTimeOut) {
  Event event(RealClock(), "done");
  std::thread setter([&] { event.Set(); });
  EXPECT_EQ(event.Wait(kInfinite), WaitResult::Signalled);
  setter.join();
}

TEST(Event, KeepsItsNameAndClockAndGetsADistinctNonZeroHandle) {
  std::set<std::uint32_t> handles;
  for (int i = 0; i < 8; ++i) {
    Event event(RealClock(), "SCSI Ready");
    EXPECT_EQ(event.Name(), "SCSI Ready");
    EXPECT_EQ(&event.GetClock(), &RealClock());
    EXPECT_NE(event.Handle(), 0u);
    handles.insert(event.Handle());
  }
  EXPECT_EQ(handles.size(), 8u);
}

}  // namespace
}  // namespace ferrolite::platform
