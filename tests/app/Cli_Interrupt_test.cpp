// Dumps that do not run to their end: stopped by a signal, killed outright, or cut short by a
// file-size limit. Each must leave a partial image that --resume auto completes to exactly the
// image of an uninterrupted dump.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "CliFixture.h"

namespace ferrolite::test {
namespace {

using std::chrono::milliseconds;

class CliInterruptTest : public CliTest {
 protected:
  CliInterruptTest() : disc_(PacedDisc()) {}

  std::vector<std::string> PacedDump() const { return {"dump", "--virtual", disc_, "--sub", "--out", "cut/disc.QST"}; }

  // The uninterrupted dump everything is compared with; `exitCode` 4 for a disc with sectors no
  // drive can read.
  void DumpReference(const std::string& virtualDrive, int exitCode = 0) {
    const CliResult r = Run({"dump", "--virtual", virtualDrive, "--sub", "--out", "ref/disc.QST"});
    ASSERT_EQ(r.exitCode, exitCode) << r.out << r.err;
  }
  void ExpectSameAsReference() const {
    EXPECT_TRUE(Read(Dir() / "cut/disc.QSI") == Read(Dir() / "ref/disc.QSI")) << "image differs";
    EXPECT_TRUE(Read(Dir() / "cut/disc.QSS") == Read(Dir() / "ref/disc.QSS")) << "sub-channel file differs";
    EXPECT_EQ(Read(Dir() / "cut/disc.map"), Read(Dir() / "ref/disc.map")) << "sector map differs";
    EXPECT_EQ(Read(Dir() / "cut/disc.dat"), Read(Dir() / "ref/disc.dat")) << "hashes differ";
    EXPECT_FALSE(Read(Dir() / "ref/disc.dat").empty());
  }
  // Waits until the copy has started writing: the TOC file is written once the track indexes are
  // known, right before the image is opened. Before, a kill could land while the drive scan
  // probes a unit, and the crash guard would rightly keep that unit out of the next runs.
  static bool WaitForCopy(CliProcess& p, const std::string& shown = "TOC file written") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.ErrorSoFar().find(shown) == std::string::npos) {
      if (!p.Running() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

 private:
  std::string disc_;
};

TEST_F(CliInterruptTest, ASignalStopsTheDumpResumably) {
  DumpReference("paced.cue,instant.json");
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove_all(Dir() / "cut");
    CliProcess dump(PacedDump(), {Dir(), std::nullopt, {}});
    // Once a progress line shows, sectors are in the files: the stop leaves something to resume,
    // however slowly a loaded machine got there.
    ASSERT_TRUE(WaitForCopy(dump, "Progress:"));
    dump.Signal(sig);
    const CliResult r = dump.Wait();
    ASSERT_EQ(r.exitCode, 130) << r.out << r.err;
    EXPECT_NE(r.err.find("Interrupted: the dump stops at the next sector."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Copy process aborted by user at sector"), std::string::npos) << r.err;
    EXPECT_LT(std::filesystem::file_size(Dir() / "cut/disc.QSI"), Bytes(kPacedSectors, kSectorBytes));
    // The command the summary offers finishes the job.
    const std::string resume = ResumeCommand(r.out);
    ASSERT_NE(resume.find(" --resume auto"), std::string::npos) << r.out;
    const CliResult again = RunShell(resume);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.err.find("Resuming at sector"), std::string::npos) << again.err;
    ExpectSameAsReference();
  }
}

TEST_F(CliInterruptTest, ASignalBeforeTheCopyKeepsItFromStarting) {
  // The disc takes two seconds to spin up: the signal comes while the run waits for it.
  Write("spinup.json", R"({"timing": {"instant": true}, "faults": [{"kind": "spinup", "ms": 2000}]})");
  CliProcess dump({"dump", "--virtual", "demo,spinup.json", "--out", "cut/disc.QST"}, {Dir(), std::nullopt, {}});
  std::this_thread::sleep_for(milliseconds(800));
  ASSERT_TRUE(dump.Running());
  dump.Signal(SIGINT);
  const CliResult r = dump.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.out << r.err;
  EXPECT_NE(r.err.find("Interrupted: the dump will not start."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Interrupted before the dump started: nothing was written."), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Dir() / "cut/disc.QSI"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "cut/disc.QST"));
}

// Killed at random moments over a disc with an unreadable and a slow stretch, then resumed: the
// image, the sub-channel file and the sector map equal those of a dump never killed, and the log
// holds a record of every run.
TEST_F(CliInterruptTest, ADumpKilledAtRandomMomentsResumesToTheSameImage) {
  const std::string faults = R"("faults": [{"kind": "unreadable", "first": 300, "last": 306},
                                           {"kind": "slow", "first": 1500, "last": 1520, "ms": 10}])";
  Write("damaged.json", "{" + faults + "}");
  Write("damaged-instant.json", R"({"timing": {"instant": true}, )" + faults + "}");
  DumpReference("paced.cue,damaged-instant.json", 4);
  std::vector<std::string> paced{"dump", "--virtual", "paced.cue,damaged.json", "--sub", "--out", "cut/disc.QST"};
  int killed = 0;
  for (unsigned seed = 20240917; seed < 20240927; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::filesystem::remove_all(Dir() / "cut");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 700);
    int runs = 0;
    for (int round = 0; round < 1; ++round) {
      std::vector<std::string> args = paced;
      if (round > 0) args.insert(args.end(), {"--resume", "auto"});
      CliProcess dump(args, {Dir(), std::nullopt, {}});
      ASSERT_TRUE(WaitForCopy(dump)) << "round " << round;
      ++runs;
      std::this_thread::sleep_for(milliseconds(delay(random)));
      dump.Signal(SIGKILL);
      const CliResult r = dump.Wait();
      killed += r.signal == SIGKILL ? 1 : 0;
      if (r.signal != SIGKILL) {
        ASSERT_EQ(r.exitCode, 4) << r.out << r.err;  // it beat the kill
      }
    }
    std::vector<std::string> args = paced;
    args.insert(args.end(), {"--resume", "auto"});
    const CliResult last = Run(args);
    ++runs;
    ASSERT_EQ(last.exitCode, 4) << last.out << last.err;
    EXPECT_NE(last.out.find("\nUnreadable sectors: 7 (300-306)\n"), std::string::npos) << last.out;
    ExpectSameAsReference();
    const std::string log = Read(Dir() / "cut/disc.log");
    std::size_t heads = 0;
    for (std::size_t at = log.find("=== ferrolite-cli"); at != std::string::npos;
         at = log.find("=== ferrolite-cli", at + 1))
      ++heads;
    EXPECT_EQ(heads, static_cast<std::size_t>(runs)) << log;
  }
  EXPECT_GE(killed, 7) << "most kills should land while the dump runs";
}

TEST_F(CliInterruptTest, AFileSizeLimitEndsTheDumpCleanlyAndResumably) {
  // The demo disc, data and audio: the limit falls in its second audio track.
  DumpReference(InstantDemo(), 4);
  constexpr rlim_t kLimit = 5 << 20;
  const std::vector<std::string> args{"dump", "--virtual", InstantDemo(), "--sub", "--out", "cut/disc.QST"};
  const CliResult r = Run(args, kLimit);
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find("Dump failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
  const auto resumeSector = Figure(r.out, "Resume sector: ");
  ASSERT_TRUE(resumeSector.has_value()) << r.out;
  EXPECT_GT(*resumeSector, 0);
  EXPECT_LE(*resumeSector * kSectorBytes, static_cast<std::int64_t>(kLimit));
  EXPECT_LE(std::filesystem::file_size(Dir() / "cut/disc.QSI"), kLimit);

  const CliResult again = RunShell(ResumeCommand(r.out));
  // The resumed run reads only what lies after the limit; the demo's unreadable sectors, named by
  // the first run's map, still count for the image.
  ASSERT_EQ(again.exitCode, 4) << again.out << again.err;
  EXPECT_NE(again.out.find("\nUnreadable sectors: 10 (600-609)\n"), std::string::npos) << again.out;
  ExpectSameAsReference();
}

}  // namespace
}  // namespace ferrolite::test
