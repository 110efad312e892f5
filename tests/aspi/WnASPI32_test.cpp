#include "aspi/WnASPI32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "AspiFixture.h"

namespace ferrolite::test {
namespace {

using platform::Millis;

// Fixed-format sense data with the given key, ASC and ASCQ, `length` bytes long.
std::vector<std::uint8_t> Sense(std::uint8_t key, std::uint8_t asc, std::size_t length = 18) {
  std::vector<std::uint8_t> s(length, 0);
  const std::array<std::uint8_t, 14> head{0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
  std::copy_n(head.begin(), std::min(length, head.size()), s.begin());
  return s;
}

using AspiLoading = AspiFixture;

TEST_F(AspiLoading, AvailableOnlyWithAtLeastOneAdapter) {
  EXPECT_TRUE(AspiAvailable());
  EXPECT_EQ(AspiAdapterCount(), 1);
  EXPECT_EQ(AspiSupportStatus(), SS_COMP);
  EXPECT_EQ(AspiDllVersion(), 1U);

  Load(0);
  EXPECT_NE(Aspi(), nullptr);
  EXPECT_FALSE(AspiAvailable());
  EXPECT_EQ(AspiSupportStatus(), SS_NO_ADAPTERS);

  UnloadAspi();
  ConfigureAspi({TestPlatform(), nullptr});
  LoadAspi();
  EXPECT_FALSE(AspiAvailable()) << "no backends at all";

  UnloadAspi();
  ConfigureAspi({TestPlatform(), [](const platform::Platform&) -> std::vector<std::unique_ptr<HostAdapterBackend>> {
                   throw std::runtime_error("no SG devices");
                 }});
  LoadAspi();
  EXPECT_EQ(Aspi(), nullptr) << "a failed backend build leaves the service unloaded";
  EXPECT_FALSE(AspiAvailable());
}

TEST_F(AspiLoading, LoadIsIdempotentAndUnloadReleasesTheService) {
  int builds = 0;
  UnloadAspi();
  ConfigureAspi({TestPlatform(), [&builds](const platform::Platform& p) {
                   ++builds;
                   std::vector<std::unique_ptr<HostAdapterBackend>> backends;
                   backends.push_back(std::make_unique<FakeBackend>(p.GetClock(), 2));
                   return backends;
                 }});
  LoadAspi();
  AspiService* first = Aspi();
  LoadAspi();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(Aspi(), first);
  EXPECT_EQ(AspiAdapterCount(), 2);
  EXPECT_EQ(&AspiPlatform().GetClock(), &clock_);

  UnloadAspi();
  EXPECT_EQ(Aspi(), nullptr);
  EXPECT_FALSE(AspiAvailable());
  EXPECT_FALSE(TestUnitReady(0, 0, 0, 1000));
  LoadAspi();
  EXPECT_EQ(builds, 2);
}

using TestUnitReadyTest = AspiFixture;

TEST_F(TestUnitReadyTest, SendsTheSharedBlockAndWaitsOnTheReadyEvent) {
  Fake().Script(FakeReply::Good().After(300));
  EXPECT_TRUE(TestUnitReady(0, 5, 1, 1000));
  EXPECT_EQ(clock_.ElapsedMs(), 300) << "the answer ends the wait, not the time-out";

  const auto sent = Fake().Sent();
  ASSERT_EQ(sent.size(), 1U);
  const SentBlock& b = sent[0];
  EXPECT_EQ(b.command, SC_EXEC_SCSI_CMD);
  EXPECT_EQ(b.flags, SRB_EVENT_NOTIFY);
  EXPECT_EQ(b.target, 5);
  EXPECT_EQ(b.lun, 1);
  EXPECT_EQ(b.senseLength, 32);
  EXPECT_EQ(b.cdb, std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(b.dataLength, 0U);
  EXPECT_NE(b.eventHandle, 0U);
  EXPECT_TRUE(beeper_.Tones().empty());
}

TEST_F(TestUnitReadyTest, MediumIsMissingOnlyAfterNotReadyWithAsc3A) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::uint8_t adapter;
    bool ready;
    bool medium;
  };
  const std::vector<Case> cases{
      {"ready", FakeReply::Good(), 0, true, true},
      {"no medium 2/3A", FakeReply::Check(Sense(0x02, 0x3A)), 0, false, false},
      {"key in the low nibble only", FakeReply::Check(Sense(0xE2, 0x3A)), 0, false, false},
      {"sense longer than the sense area", FakeReply::Check(Sense(0x02, 0x3A, 252)), 0, false, false},
      {"becoming ready 2/04", FakeReply::Check(Sense(0x02, 0x04)), 0, false, true},
      {"unit attention 6/3A", FakeReply::Check(Sense(0x06, 0x3A)), 0, false, true},
      {"sense cut before the ASC", FakeReply::Check(Sense(0x02, 0x3A, 12)), 0, false, true},
      {"empty sense", FakeReply::Check({}), 0, false, true},
      {"error status without sense", FakeReply::WithStatus(SS_ERR), 0, false, true},
      {"no such unit", FakeReply::WithStatus(SS_ERR, HASTAT_SEL_TO), 0, false, true},
      {"aborted", FakeReply::WithStatus(SS_ABORTED), 0, false, true},
      {"no such adapter", FakeReply::Good(), 7, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from the opposite answer, so that the case itself must write MediumPresent.
    Fake().Script(c.medium ? FakeReply::Check(Sense(0x02, 0x3A)) : FakeReply::Good());
    TestUnitReady(0, 0, 0, 1000);
    ASSERT_EQ(MediumPresent(), !c.medium);

    const std::size_t before = Fake().Sent().size();
    if (c.adapter == 0) Fake().Script(c.reply);
    EXPECT_EQ(TestUnitReady(c.adapter, 0, 0, 1000), c.ready);
    EXPECT_EQ(MediumPresent(), c.medium);
    EXPECT_EQ(Fake().Sent().size(), before + (c.adapter == 0 ? 1U : 0U));
  }
  EXPECT_EQ(clock_.ElapsedMs(), 0) << "answers given at once need no waiting";
}

TEST_F(TestUnitReadyTest, AfterTheTimeOutAbortsAndWatchesTheRequestInRoundsOfHalfASecond) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool abortSucceeds;
    bool ready;
    std::int64_t elapsedMs;
    std::size_t beeps;
  };
  // Time-out 1000 ms, then rounds end at 1500, 2000, 2500 ...
  const std::vector<Case> cases{
      {"answer during the third round", FakeReply::Good().After(2200), false, true, 2500, 3},
      {"abort succeeds: still one round", FakeReply::Never(), true, false, 1500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(1);
    Fake().SetAbortSucceeds(c.abortSucceeds);
    Fake().Script(c.reply);
    const std::int64_t start = clock_.ElapsedMs();
    const std::size_t beepsBefore = beeper_.Tones().size();

    EXPECT_EQ(TestUnitReady(0, 1, 0, 1000), c.ready);

    EXPECT_EQ(clock_.ElapsedMs() - start, c.elapsedMs);
    const auto tones = beeper_.Tones();
    ASSERT_EQ(tones.size() - beepsBefore, c.beeps);
    EXPECT_EQ(tones.back().frequencyHz, 100U);
    EXPECT_EQ(tones.back().duration, Millis{10});
    const auto sent = Fake().Sent();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].command, SC_ABORT_SRB);
    EXPECT_EQ(sent[1].blockAdapter, 0);
    EXPECT_EQ(sent[1].abortedRequestId, sent[0].blockId);
    EXPECT_TRUE(prompt_.Asked().empty());
  }
}

TEST_F(TestUnitReadyTest, ARequestThatCannotBeAbortedEndsTheProcessWithCode3) {
  Load(3);
  Fake().Script(FakeReply::Never());

  try {
    TestUnitReady(2, 6, 1, 4000);
    FAIL() << "TestUnitReady returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 3);
  }

  EXPECT_EQ(clock_.ElapsedMs(), 4000 + 50 * 500);
  const auto tones = beeper_.Tones();
  ASSERT_EQ(tones.size(), 50U);
  for (const auto& t : tones) {
    EXPECT_EQ(t.frequencyHz, 100U);
    EXPECT_EQ(t.duration, Millis{10});
  }

  const auto sent = Fake().Sent();
  ASSERT_EQ(sent.size(), 2U);
  std::array<char, 256> expected{};
  std::snprintf(expected.data(), expected.size(),
                "problem accessing unit 2:6:1 - Ready command not terminated.\r\n"
                "guru meditation : EVENT : %.8x - SRB : %.8x - Abort : %.8x\r\n"
                "Click OK to exit the program.",
                sent[0].eventHandle, sent[0].blockId, sent[1].blockId);
  const auto asked = prompt_.Asked();
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].text, expected.data());
  EXPECT_EQ(asked[0].caption, "Catastrophic Failure");
  EXPECT_EQ(asked[0].icon, platform::PromptIcon::Error);
  EXPECT_EQ(asked[0].buttons, platform::PromptButtons::Ok);
}

}  // namespace
}  // namespace ferrolite::test
