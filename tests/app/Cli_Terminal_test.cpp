// ferrolite-cli on a terminal: the live progress bar, and questions asked and answered there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "CliFixture.h"

namespace ferrolite::test {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads the terminal until `part` has come `times` times, or the child has ended.
bool WaitFor(CliProcess& p, const std::string& part, std::size_t times = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Count(p.OutputSoFar(), part) < times) {
    if (!p.Running() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class CliTerminalTest : public CliTest {
 protected:
  void SetUp() override {
    if (!PseudoTerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  }
};

TEST_F(CliTerminalTest, ATerminalShowsALiveProgressBarUnlessItIsDumb) {
  // The paced disc takes over a second: the bar is redrawn several times.
  const std::string disc = PacedDisc();
  for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
    SCOPED_TRACE(term);
    const bool live = std::string(term) != "TERM=dumb";
    CliProcess dump({"dump", "--virtual", disc, "--overwrite", "--out", "bar.QST"},
                    {Dir(), std::nullopt, {}, true, {term}});
    const CliResult r = dump.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    if (live) {
      EXPECT_GE(Count(r.out, "\r\x1b[K["), 2U) << r.out;  // the bar, drawn in place
      EXPECT_NE(r.out.find("% "), std::string::npos);
      EXPECT_EQ(r.out.find("Progress: "), std::string::npos) << "no log lines on a terminal";
    } else {
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;  // nothing that moves the cursor
      EXPECT_NE(r.out.find("Progress: "), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("Dump complete."), std::string::npos);
  }
}

TEST_F(CliTerminalTest, TheTerminalIsAskedUntilItAnswers) {
  CliProcess dump({"dump", "--virtual", FaultDisc(), "--method", "gaps", "--out", "ask.QST"},
                  {Dir(), std::nullopt, {}, true});
  const std::string prompt = "[yes/no/cancel] (Enter: Yes)";
  ASSERT_TRUE(WaitFor(dump, prompt)) << dump.OutputSoFar();
  dump.Type("perhaps\n");
  ASSERT_TRUE(WaitFor(dump, prompt, 2)) << dump.OutputSoFar();
  dump.Type("C\n");
  const CliResult r = dump.Wait();
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Copy process aborted by user at sector 000806"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No terminal to ask"), std::string::npos);
}

TEST_F(CliTerminalTest, ASignalEndsTheWaitForAnAnswer) {
  // The method question waits on the copy thread: the signal takes the safe answer for it and
  // stops the dump as it would anywhere else.
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // The second round starts anew over what the first left.
    CliProcess dump({"dump", "--virtual", FaultDisc(), "--method", "gaps", "--overwrite", "--out", "ask.QST"},
                    {Dir(), std::nullopt, {}, true});
    ASSERT_TRUE(WaitFor(dump, "[yes/no/cancel] (Enter: Yes)")) << dump.OutputSoFar();
    dump.Signal(sig);
    const CliResult r = dump.Wait(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 130) << r.out;
    EXPECT_NE(r.out.find("Interrupted: answered Yes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Interrupted: the dump stops at the next sector."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--resume auto"), std::string::npos) << r.out;
  }
}

TEST_F(CliTerminalTest, ASignalEndsTheQuestionWhetherToForceAStuckDrive) {
  // The read of sector 100 hangs. The third signal asks whether to force the stop, and asks it
  // on the thread that handles the signals: the next signal must still end that wait.
  FaultDisc();
  Write("hang.json", R"({"timing": {"instant": true}, "faults": [{"kind": "hang", "lba": 100}]})");
  CliProcess dump({"dump", "--virtual", "disc.cue,hang.json", "--out", "hang.QST"}, {Dir(), std::nullopt, {}, true});
  const std::string force = "[yes/no] (Enter: No)";
  // The copy run has started once it reads data; the instant drive then reaches sector 100 at once
  // (a signal before that would stop the dump instead of finding it stuck).
  ASSERT_TRUE(WaitFor(dump, "reading data from")) << dump.OutputSoFar();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // One at a time: signals sent together may arrive as one.
  for (const char* shown :
       {"Interrupted: the dump stops", "Interrupted again", force.c_str(), "Interrupted: answered No"}) {
    dump.Signal(SIGINT);
    ASSERT_TRUE(WaitFor(dump, shown)) << shown << "\n" << dump.OutputSoFar();
  }
  // That last signal asks again while the drive is still stuck: this time it is forced.
  if (WaitFor(dump, force, 2)) dump.Type("yes\n");
  const CliResult r = dump.Wait(std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 130) << r.out;
}

}  // namespace
}  // namespace ferrolite::test
