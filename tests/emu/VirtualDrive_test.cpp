// The asynchronous contract of a drive's requests, its faults, abort, reset, time-outs and
// shutdown, all in virtual time.
#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

const std::vector<std::uint8_t> kTur{0x00, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kInquiry{0x12, 0, 0, 0, 36, 0};

VirtualDriveConfig WithFaults(FaultPlan faults) {
  VirtualDriveConfig c = ReadyDrive();
  c.faults = std::move(faults);
  return c;
}

FaultPlan HangNext() { return {HangFault{}, false, std::nullopt}; }

class VirtualDriveTest : public EmuTest {};

TEST_F(VirtualDriveTest, PendingUntilTheAnswerThenSignalled) {
  Start({WithFaults({std::nullopt, false, AnswerDelay{std::nullopt, Millis{5000}}})});
  Request& r = SubmitIn(kTur, 0);
  EXPECT_EQ(lastSendResult_, SS_PENDING);
  clock_.SleepFor(Millis{4900});
  EXPECT_EQ(r.srb.Status(), SS_PENDING);
  EXPECT_FALSE(r.done.IsSet());
  clock_.SleepFor(Millis{200});
  EXPECT_EQ(r.srb.Status(), SS_COMP);
  EXPECT_TRUE(r.done.IsSet());
}

TEST_F(VirtualDriveTest, RequestsEndInOrderAndSignalOnlyWhenAsked) {
  Start({WithFaults({std::nullopt, false, AnswerDelay{opcode::kInquiry, Millis{1000}}})});
  Request& slow = SubmitIn(kInquiry, 36);
  Request& quiet = Submit(kTur, 0, {}, 0, /*notify=*/false);
  ASSERT_TRUE(WaitDone(slow));
  EXPECT_EQ(clock_.ElapsedMs(), 1000);
  EXPECT_EQ(slow.srb.Status(), SS_COMP);
  clock_.SleepFor(Millis{1});  // time moves only once the drive is idle again
  EXPECT_EQ(quiet.srb.Status(), SS_COMP);
  EXPECT_FALSE(quiet.done.IsSet());
}

TEST_F(VirtualDriveTest, HungCommandEndsOnlyWhenTheTrayOpens) {
  Start({WithFaults(HangNext())});
  ASSERT_EQ(SetTimeoutSeconds(2), SS_COMP);
  Request& hung = SubmitIn(kTur, 0);
  clock_.SleepFor(Millis{60'000});  // not even the transport's time-out frees it
  EXPECT_EQ(hung.srb.Status(), SS_PENDING);
  Drive().OpenTray();
  ASSERT_TRUE(WaitDone(hung));
  EXPECT_EQ(hung.srb.Status(), SS_ERR);
  EXPECT_EQ(hung.srb.TargetStatus(), STATUS_CHKCOND);
  EXPECT_EQ(hung.SenseData(), sense::kNoMediumTrayOpen);
  // The fault struck once.
  Drive().CloseTray();
  EXPECT_EQ(TestUnitReady(), Sense{});
}

TEST_F(VirtualDriveTest, HangOnOneOpcodeHoldsTheQueueBehindIt) {
  Start({WithFaults({HangFault{opcode::kInquiry}, false, std::nullopt})});
  EXPECT_EQ(TestUnitReady(), Sense{});
  Request& hung = SubmitIn(kInquiry, 36);
  Request& behind = SubmitIn(kTur, 0);
  clock_.SleepFor(Millis{10'000});
  EXPECT_EQ(hung.srb.Status(), SS_PENDING);
  EXPECT_EQ(behind.srb.Status(), SS_PENDING);
  Drive().OpenTray();
  ASSERT_TRUE(WaitDone(behind));
  EXPECT_EQ(hung.SenseData(), sense::kNoMediumTrayOpen);
  EXPECT_EQ(behind.SenseData(), sense::kNoMediumTrayOpen);
}

TEST_F(VirtualDriveTest, AbortEndsRunningAndQueuedRequests) {
  Start({WithFaults(HangNext())});
  Request& running = SubmitIn(kTur, 0);
  Request& queued = SubmitIn(kInquiry, 36);
  clock_.SleepFor(Millis{1000});
  EXPECT_EQ(Abort(queued), SS_COMP);
  EXPECT_EQ(queued.srb.Status(), SS_ABORTED);
  EXPECT_TRUE(queued.done.IsSet());
  EXPECT_EQ(running.srb.Status(), SS_PENDING);

  EXPECT_EQ(Abort(running), SS_COMP);
  ASSERT_TRUE(WaitDone(running));
  EXPECT_EQ(running.srb.Status(), SS_ABORTED);
  EXPECT_EQ(clock_.ElapsedMs(), 1000);
  // Nothing left to abort.
  EXPECT_EQ(Abort(running), SS_ABORT_FAIL);
}

TEST_F(VirtualDriveTest, AbortFailsFaultLeavesTheRequestRunning) {
  Start({WithFaults({HangFault{}, true, std::nullopt})});
  Request& hung = SubmitIn(kTur, 0);
  EXPECT_EQ(Abort(hung), SS_ABORT_FAIL);
  clock_.SleepFor(Millis{5000});
  EXPECT_EQ(hung.srb.Status(), SS_PENDING);
  Drive().OpenTray();
  ASSERT_TRUE(WaitDone(hung));
  EXPECT_EQ(hung.SenseData(), sense::kNoMediumTrayOpen);
}

TEST_F(VirtualDriveTest, TimeOutEndsSlowCommandsAsTransportErrors) {
  struct Case {
    Millis delay;
    bool timesOut;
  };
  Start();
  ASSERT_EQ(SetTimeoutSeconds(2), SS_COMP);
  for (const Case& c :
       {Case{Millis{1000}, false}, Case{Millis{2000}, false}, Case{Millis{2001}, true}, Case{Millis{10'000}, true}}) {
    SCOPED_TRACE(c.delay.count());
    Drive().SetFaultPlan({std::nullopt, false, AnswerDelay{std::nullopt, c.delay}});
    const std::int64_t start = clock_.ElapsedMs();
    const Request& r = Run(kTur);
    if (c.timesOut) {
      EXPECT_EQ(r.srb.Status(), SS_ERR);
      EXPECT_EQ(r.srb.HaStatus(), HASTAT_TIMEOUT);
      EXPECT_EQ(r.srb.TargetStatus(), STATUS_GOOD);
      EXPECT_EQ(r.SenseData(), Sense{});
      EXPECT_EQ(clock_.ElapsedMs() - start, 2000);
    } else {
      EXPECT_EQ(r.srb.Status(), SS_COMP);
      EXPECT_EQ(clock_.ElapsedMs() - start, c.delay.count());
    }
  }
}

TEST_F(VirtualDriveTest, ResetEndsEveryRequestAndRestoresPowerOnState) {
  Start();
  RunOut({0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30});
  Run({0x1E, 0, 0, 0, 0x01, 0});
  Drive().SetFaultPlan(HangNext());
  Request& hung = SubmitIn(kTur, 0);
  Request& queued = SubmitIn(kInquiry, 36);
  clock_.SleepFor(Millis{1000});

  EXPECT_EQ(Reset(), SS_PENDING);
  ASSERT_EQ(resetDone_.Wait(Millis{1000}), platform::WaitResult::Signalled);
  EXPECT_EQ(reset_.Status(), SS_COMP);
  for (Request* r : {&hung, &queued}) {
    EXPECT_EQ(r->srb.Status(), SS_ABORTED);
    EXPECT_TRUE(r->done.IsSet());
  }
  EXPECT_FALSE(Drive().RemovalPrevented());
  const Request& modes = Run({0x1A, 0x00, 0x01, 0, 0xFF, 0}, 255);
  EXPECT_EQ(modes.buffer[10], 0x08) << "block length back to 2048";
  EXPECT_EQ(modes.buffer[11], 0x00);
  EXPECT_EQ(TestUnitReady(), Sense{}) << "the disc stays loaded";
}

TEST_F(VirtualDriveTest, DestructionEndsPendingRequests) {
  Start({WithFaults(HangNext())});
  Request& hung = SubmitIn(kTur, 0);
  Request& queued = SubmitIn(kInquiry, 36);
  clock_.SleepFor(Millis{1000});
  adapter_.reset();
  for (Request* r : {&hung, &queued}) {
    EXPECT_EQ(r->srb.Status(), SS_ABORTED);
    EXPECT_TRUE(r->done.IsSet());
  }
}

}  // namespace
}  // namespace ferrolite::emu::test
