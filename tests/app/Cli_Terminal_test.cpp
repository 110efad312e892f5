// ferrolite-cli on a terminal: the live progress bar, and questions asked and answered there.
#include <gtest/gtest.h>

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

TEST_F(CliTerminalTest, ATerminalShowsALiveProgressBar) {
  // The paced disc takes over a second: the bar is redrawn several times.
  CliProcess dump({"dump", "--virtual", PacedDisc(), "--out", "bar.QST"}, {Dir(), std::nullopt, {}, true});
  const CliResult r = dump.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_GE(Count(r.out, "\r\x1b[K["), 2U) << r.out;  // the bar, drawn in place
  EXPECT_NE(r.out.find("% "), std::string::npos);
  EXPECT_EQ(r.out.find("Progress: "), std::string::npos) << "no log lines on a terminal";
  EXPECT_NE(r.out.find("Dump complete."), std::string::npos);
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

}  // namespace
}  // namespace ferrolite::test
