#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <optional>
#include <string>
#include <thread>

namespace ferrolite::platform {
namespace {

struct Scheduling {
  int policy;
  int nice;
};

Scheduling CurrentScheduling() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return {sched_getscheduler(0), nice};
}

Scheduling RunAndObserve(ThreadPriority priority) {
  Scheduling seen{};
  Thread thread(RealClock(), priority, "observed", [&] { seen = CurrentScheduling(); });
  thread.Join();
  return seen;
}

// Whether a plain thread of this process may lower itself at all; some sandboxes refuse both ways.
bool SystemAllowsLowering() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param param{};
    allowed = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0 ||
              setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0;
  });
  probe.join();
  return allowed;
}

TEST(Thread, RunsItsBodyAndJoins) {
  std::atomic<int> runs{0};
  Thread thread(RealClock(), ThreadPriority::Normal, "worker", [&] { ++runs; });
  EXPECT_TRUE(thread.Joinable());
  thread.Join();
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(runs, 1);
  thread.Join();  // a second join is harmless
  EXPECT_FALSE(Thread().Joinable());
}

TEST(Thread, AssigningOverARunningThreadWaitsForItFirst) {
  std::latch release{1};
  std::atomic<bool> firstDone{false};
  Thread thread(RealClock(), ThreadPriority::Normal, "first", [&] {
    release.wait();
    firstDone = true;
  });
  release.count_down();
  thread = Thread(RealClock(), ThreadPriority::Normal, "second", [] {});
  EXPECT_TRUE(firstDone);
  EXPECT_TRUE(thread.Joinable());
}

TEST(Thread, DetachedThreadRunsOnUnwatched) {
  std::latch finished{1};
  Thread thread(RealClock(), ThreadPriority::Normal, "detached", [&] { finished.count_down(); });
  thread.Detach();
  EXPECT_FALSE(thread.Joinable());
  finished.wait();
}

TEST(Thread, CarriesItsNameCutToWhatTheKernelKeeps) {
  std::string seen;
  Thread thread(RealClock(), ThreadPriority::Normal, "ferrolite-disc-monitor", [&] {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) seen = name;
  });
  thread.Join();
  EXPECT_EQ(seen, "ferrolite-disc-");
}

TEST(Thread, IdlePriorityLowersOnlyTheIdleThread) {
  const Scheduling normal = RunAndObserve(ThreadPriority::Normal);
  EXPECT_NE(normal.policy, SCHED_IDLE);

  const Scheduling idle = RunAndObserve(ThreadPriority::Idle);
  if (idle.policy != SCHED_IDLE && idle.nice <= normal.nice) {
    if (!SystemAllowsLowering()) GTEST_SKIP() << "this system lets no thread lower its own priority";
    FAIL() << "the idle thread kept policy " << idle.policy << " and nice " << idle.nice;
  }
  // Only one of the two mechanisms is needed; the creating thread keeps its own settings.
  const Scheduling here = CurrentScheduling();
  EXPECT_NE(here.policy, SCHED_IDLE);
  EXPECT_EQ(here.nice, normal.nice);
}

}  // namespace
}  // namespace ferrolite::platform
