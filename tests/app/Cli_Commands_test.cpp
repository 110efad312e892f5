// The commands around the dump, and the exit status of every kind of refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "CliFixture.h"

namespace ferrolite::test {
namespace {

struct Refusal {
  std::vector<std::string> args;
  int exitCode;
  std::string message;  // part of what standard error says
};

class CliRefusalTest : public CliTest {};

TEST_F(CliRefusalTest, EachRefusalHasItsExitStatusAndSaysWhy) {
  const std::string demo = InstantDemo();
  Write("nosub.json", R"({"timing": {"instant": true},
                          "profile": {"subchannel": {"raw_pw": false, "formatted_q": false}}})");
  const std::vector<Refusal> cases{
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"drives", "info"}, 2, "one command at a time"},
      {{"dump", "--virtual", demo}, 2, "dump needs --out"},
      {{"dump", "--out", "a.QST", "--method", "fast"}, 2, "--method: expected nibble or gaps"},
      {{"dump", "--out", "a.QST", "--resume", "-5"}, 2, "--resume: expected auto or a sector number"},
      {{"dump", "--out", "a.QST", "--resume", "12x"}, 2, "--resume: expected auto or a sector number"},
      {{"dump", "--out", "a.QST", "--resume"}, 2, "--resume needs a value"},
      {{"dump", "--out", "a.QST", "--answer", "maybe"}, 2, "--answer: expected yes, no or cancel"},
      {{"dump", "--out", "a.QST", "--min-speed", "4"}, 2, "give it too"},
      {{"dump", "--out", "a.QST", "--adapt-speed", "--max-speed", "300"}, 2, "--max-speed: expected a speed factor"},
      {{"dump", "--out", "a.QST", "--adapt-speed", "--min-speed", "8", "--max-speed", "4"}, 2, "above --max-speed"},
      {{"dump", "--out", "a.QST", "--sub=yes"}, 2, "--sub takes no value"},
      {{"dump", "--out", "a.QST", "--speed", "8", "--adapt-speed"}, 2, "--speed is one fixed speed"},
      {{"dump", "--out", "a.QST", "--speed", "0"}, 2, "--speed: expected a speed factor"},
      {{"info", "--speed", "8"}, 2, "--speed only goes with dump"},
      {{"verify", "x.QST", "--json"}, 2, "--json goes with drives, info, dump and show"},
      {{"info", "--drive", "1:2:3:x"}, 2, "--drive: expected a list index"},
      {{"info", "--virtual", demo, "--drive", "2:0:0:0"}, 3, "No drive at 2:0:0:0"},
      {{"info", "--sub"}, 2, "--sub only goes with dump"},
      {{"info", "--drive", "1:2"}, 2, "--drive: expected a list index"},
      {{"info", "--drive", "1", "--drive", "2"}, 2, "--drive given twice"},
      {{"info", "--bogus"}, 2, "unknown option --bogus"},
      {{"info", "--virtual", "missing.cue"}, 2, "--virtual missing.cue"},
      {{"info", "--virtual", "demo,missing.json"}, 2, "missing.json"},
      {{"dump", "--virtual", demo, "--out", "a.QST", "--resume", "3900"}, 2, "beyond the disc (3900 sectors)"},
      {{"dump", "--virtual", "demo,nosub.json", "--sub", "--out", "a.QST"}, 2, "cannot read the sub-channel"},
      {{"info", "--virtual", demo, "--drive", "7"}, 3, "No drive number 7 in the list"},
      {{"info", "--virtual", demo, "--drive", "9:9:9"}, 3, "No drive at 9:9:9"},
      {{"info", "--virtual", demo, "--drive", "/dev/sr99"}, 3, "No drive with the node /dev/sr99"},
      {{"info", "--virtual", "empty"}, 3, "No disc in the drive"},
      {{"dump", "--virtual", "empty,instant.json", "--out", "a.QST"}, 3, "No disc in the drive"},
  };
  for (const Refusal& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Refused before anything was read: no file set was started.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "a.QSI"));
}

TEST_F(CliRefusalTest, InputThatIsNotAFileEndsTheRunAtOnce) {
  // open(2) of a FIFO waits for a writer, and no signal ends that wait: each of these once hung.
  for (const char* fifo : {"pipe.cue", "pipe.json", "pipe.bin"})
    ASSERT_EQ(::mkfifo((Dir() / fifo).c_str(), 0600), 0) << fifo;
  std::filesystem::create_directory(Dir() / "folder.cue");
  Write("fifo-bin.cue", "FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
  InstantDemo();
  struct Case {
    std::string source;
    std::string message;
  };
  const std::vector<Case> cases{
      {"pipe.cue", "pipe.cue is a FIFO"},
      {"demo,pipe.json", "pipe.json is a FIFO"},
      {"fifo-bin.cue", "pipe.bin is a FIFO"},
      {"folder.cue", "folder.cue is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CliProcess dump({"dump", "--virtual", c.source, "--out", "d/x.QST"}, {Dir(), std::nullopt, {}});
    const CliResult r = dump.Wait(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("ferrolite-cli: --virtual ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Dir() / "d"));
}

TEST_F(CliRefusalTest, AnImageLargerThanTheDiscIsNotResumed) {
  const std::string demo = InstantDemo();
  Write("big.QSI", std::string(static_cast<std::size_t>((kDemoSectors + 1) * kSectorBytes), 'x'));
  const CliResult r = Run({"dump", "--virtual", demo, "--out", "big.QST", "--resume", "auto"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("not a partial dump of this disc"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::file_size(Dir() / "big.QSI"), Bytes(kDemoSectors + 1, kSectorBytes));
}

TEST_F(CliTest, HelpIsNotAnError) {
  const CliResult r = Run({"help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Usage: ferrolite-cli COMMAND"), std::string::npos);
  EXPECT_EQ(Run({"dump", "--help"}).exitCode, 0);
}

// The drive lines of the run's own virtual drives, in list order.
std::vector<std::string> VirtualLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find("FERROLIT Virtual CD-ROM") != std::string::npos) lines.push_back(line);
  return lines;
}

TEST_F(CliTest, DrivesListsTheVirtualDrivesAndWhyOthersWereSkipped) {
  // A configured list that cannot be read leaves the run's own drives usable.
  const CliResult r = RunShell("FERROLITE_VIRTUAL_DRIVES=absent.json " + std::string(FERROLITE_CLI_PATH) +
                               " drives --virtual " + InstantDemo() + " --virtual empty");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto lines = VirtualLines(r.out);
  ASSERT_EQ(lines.size(), 2U) << r.out;
  // "N  [virtual: SOURCE]  a:t:l  VENDOR PRODUCT REV" on one adapter, targets 0 and 1.
  EXPECT_EQ(lines[0].rfind("0  [virtual: demo]  ", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1].rfind("1  [virtual: empty]  ", 0), 0U) << lines[1];
  EXPECT_NE(lines[0].find(":0:0  FERROLIT Virtual CD-ROM "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(":1:0  FERROLIT Virtual CD-ROM "), std::string::npos) << lines[1];
  EXPECT_NE(r.out.find("skipped: virtual drives: absent.json"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ferrolite-cli: Virtual drives left out: absent.json"), std::string::npos) << r.err;
}

// A drive list with one bad entry: every command names it on standard error and goes on with the
// good one; with no usable drive left the run ends as before, after saying why.
TEST_F(CliTest, ABadEntryInTheDriveListIsNamedAndTheOthersComeUp) {
  InstantDemo();
  Write("one-bad.json", R"({"drives": [{"source": "missing.cue"}, {"source": "demo", "sidecar": "instant.json"}]})");
  Write("all-bad.json", R"({"drives": [{"source": "missing.cue"}, {"source": "demo", "sidecar": "absent.json"}]})");
  struct Case {
    std::string list;
    std::string command;
    int exitCode;
    std::vector<std::string> leftOut;  // how each told line goes on, in order
  };
  const std::vector<Case> cases{
      {"one-bad.json", "info", 0, {"one-bad.json: drives[0]: missing.cue"}},
      {"one-bad.json", "dump --out d.QST", 4, {"one-bad.json: drives[0]: missing.cue"}},
      {"all-bad.json", "info", 3, {"all-bad.json: drives[0]: missing.cue", "all-bad.json: drives[1]: absent.json"}},
  };
  const std::string told = "ferrolite-cli: Virtual drives left out: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " " + c.command);
    const CliResult r =
        RunShell("FERROLITE_VIRTUAL_DRIVES=" + c.list + " " + std::string(FERROLITE_CLI_PATH) + " " + c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    std::vector<std::string> toldLines;
    std::string last;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line); last = line)
      if (line.rfind(told, 0) == 0) toldLines.push_back(line.substr(told.size()));
    ASSERT_EQ(toldLines.size(), c.leftOut.size()) << r.err;
    for (std::size_t i = 0; i < c.leftOut.size(); ++i)
      EXPECT_EQ(toldLines[i].rfind(c.leftOut[i], 0), 0U) << toldLines[i];
    if (c.exitCode == 3) {
      EXPECT_EQ(last.rfind("ferrolite-cli: No host adapter found", 0), 0U) << r.err;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(Dir() / "d.QSI")) << "the dump ran on the good drive";
}

// The "a:t:l" of a drive line ("N  [virtual: SOURCE]  a:t:l  VENDOR ...").
std::string AddressOf(const std::string& line) {
  const std::size_t at = line.find("]  ") + 3;
  return line.substr(at, line.find("  ", at) - at);
}

TEST_F(CliTest, AUnitLeftOutAfterACrashIsNamedWithTheWayBack) {
  const std::string demo = InstantDemo();
  const CliResult clean = Run({"drives", "--virtual", demo});
  const auto lines = VirtualLines(clean.out);
  ASSERT_EQ(lines.size(), 1U) << clean.out << clean.err;
  const std::string address = AddressOf(lines[0]);
  const int adapter = std::stoi(address.substr(0, address.find(':')));
  ASSERT_EQ(address, std::to_string(adapter) + ":0:0");
  std::array<char, 8> mark{};
  std::snprintf(mark.data(), mark.size(), "U%02X0000", static_cast<unsigned>(adapter));
  // What a run leaves when it dies probing that unit.
  Write("config/ferrolite/HKEY_LOCAL_MACHINE.reg",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QAR\\Ferrolite\\Defect]\n\"" + std::string(mark.data()) +
            "\"=dword:00000001\n");

  const std::string why =
      "a probe of this unit crashed Ferrolite; --forget-crashes clears the mark and probes it again";
  const CliResult info = Run({"info", "--virtual", demo});
  EXPECT_EQ(info.exitCode, 3);
  EXPECT_NE(info.err.find("Some drives has caused Ferrolite to crash"), std::string::npos) << info.err;
  EXPECT_NE(info.err.find("No terminal to ask: answered Ignore (--forget-crashes answers Retry)"), std::string::npos)
      << info.err;
  EXPECT_NE(info.err.find("The --virtual drive did not come up: " + address + " was not probed: " + why + "."),
            std::string::npos)
      << info.err;
  const CliResult drives = Run({"drives", "--virtual", demo});
  EXPECT_TRUE(VirtualLines(drives.out).empty()) << drives.out;
  EXPECT_NE(drives.out.find("skipped: " + address + ": " + why + "\n"), std::string::npos) << drives.out;
  const CliResult chosen = Run({"info", "--virtual", demo, "--drive", address});
  EXPECT_EQ(chosen.exitCode, 3);
  EXPECT_NE(chosen.err.find("No drive at " + address + " in the list: " + address + " was not probed: " + why),
            std::string::npos)
      << chosen.err;

  const CliResult forget = Run({"info", "--virtual", demo, "--forget-crashes"});
  EXPECT_EQ(forget.exitCode, 0) << forget.out << forget.err;
  EXPECT_NE(forget.err.find("Answered Retry (--forget-crashes)"), std::string::npos) << forget.err;
  EXPECT_NE(forget.out.find("Disc: \"FERROLITE_DEMO\""), std::string::npos) << forget.out;
  const CliResult after = Run({"info", "--virtual", demo});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ((after.out + after.err).find("caused Ferrolite to crash"), std::string::npos) << "the mark is gone\n"
                                                                                          << after.err;
}

// Pairs of runs started together share the crash guard's marks: neither takes the other's probe
// in progress for a crash, and both list the drive.
TEST_F(CliTest, RunsStartedTogetherNeverTakeEachOthersProbeForACrash) {
  for (int pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE(pair);
    CliProcess first({"drives", "--virtual", "demo"}, {Dir(), std::nullopt, {}});
    CliProcess second({"drives", "--virtual", "demo"}, {Dir(), std::nullopt, {}});
    for (CliProcess* run : {&first, &second}) {
      const CliResult r = run->Wait();
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("caused Ferrolite to crash"), std::string::npos) << r.err;
      EXPECT_EQ(VirtualLines(r.out).size(), 1U) << r.out;
    }
  }
}

TEST_F(CliTest, TheDefaultDriveIsTheFirstVirtualOneAndDriveChoosesAnother) {
  const std::string demo = InstantDemo();
  // First the demo disc, then an empty drive; and the other way round.
  const std::vector<std::string> demoFirst{"--virtual", demo, "--virtual", "empty"};
  const std::vector<std::string> emptyFirst{"--virtual", "empty", "--virtual", demo};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  EXPECT_EQ(Run(with({"info"}, demoFirst)).exitCode, 0);
  EXPECT_EQ(Run(with({"info"}, emptyFirst)).exitCode, 3);

  const CliResult list = Run(with({"drives"}, emptyFirst));
  const auto lines = VirtualLines(list.out);
  ASSERT_EQ(lines.size(), 2U) << list.out;
  const std::string index = lines[1].substr(0, lines[1].find(' '));
  const std::string address = AddressOf(lines[1]);
  for (const std::string& drive : {index, address}) {
    SCOPED_TRACE(drive);
    const CliResult r = Run(with({"info", "--drive", drive}, emptyFirst));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Disc: \"FERROLITE_DEMO\""), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, InfoShowsDriveMethodsAndTableOfContents) {
  const CliResult r = Run({"info", "--virtual", InstantDemo()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* part : {"Vendor \"FERROLIT\", product \"Virtual CD-ROM\"", "Maximum read speed: x40 (7056 kB/s)",
                           "Disc: \"FERROLITE_DEMO\"", "4 track(s): 1 data, 3 audio, CD-Text",
                           "  data:  READ CD (BEh), 2448-byte records, raw P-W sub-channel",
                           "sub-channel for the whole disc: raw P-W", "Track  01 - Mode 1", "Track  04 - AUDIO"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST_F(CliTest, EjectAndLoadMoveTheTray) {
  const std::string demo = InstantDemo();
  const CliResult eject = Run({"eject", "--virtual", demo});
  EXPECT_EQ(eject.exitCode, 0) << eject.err;
  EXPECT_NE(eject.out.find("Tray opened."), std::string::npos);
  const CliResult load = Run({"load", "--virtual", demo});
  EXPECT_EQ(load.exitCode, 0) << load.err;
  EXPECT_NE(load.out.find("Tray closed."), std::string::npos);
  EXPECT_EQ(Run({"eject", "--virtual", demo, "--drive", "5"}).exitCode, 3);
}

}  // namespace
}  // namespace ferrolite::test
