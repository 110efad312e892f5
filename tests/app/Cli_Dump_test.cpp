// Whole dumps through the command line: the file set and the summary, a new image replacing an
// old one, and the answers to the extraction-method question reaching the engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "CliFixture.h"

namespace ferrolite::test {
namespace {

TEST_F(CliTest, DumpOfTheDemoDiscWritesTheFileSetAndSummarisesIt) {
  const CliResult r =
      Run({"dump", "--virtual", InstantDemo(), "--sub", "--cue", "--answer", "yes", "--out", "out/demo.QST"});
  // Complete, except for the sectors the demo disc has that no drive can read.
  ASSERT_EQ(r.exitCode, 4) << r.out << r.err;
  const std::filesystem::path out = std::filesystem::canonical(Dir()) / "out";
  // Sizes of the image and sub-channel file follow from the disc; the summary names every file.
  EXPECT_EQ(std::filesystem::file_size(out / "demo.QSI"), Bytes(kDemoSectors, kSectorBytes));
  EXPECT_EQ(std::filesystem::file_size(out / "demo.QSS"), Bytes(kDemoSectors, kSubBytes));
  for (const char* name : {"demo.QST", "demo.QSI", "demo.QSS", "demo.CUE"}) {
    const std::filesystem::path file = out / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << name;
    const std::string line = file.string() + "  " + std::to_string(std::filesystem::file_size(file)) + " bytes";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_NE(Read(out / "demo.CUE").find("demo.QSI"), std::string::npos);
  // The engine's status lines as they came, on standard error; the summary alone on standard output.
  const std::size_t opening = r.err.find("Opening HD file");
  const std::size_t success = r.err.find("Copy process seems to be successfull!");
  EXPECT_NE(opening, std::string::npos) << r.err;
  EXPECT_LT(opening, success);
  EXPECT_NE(success, std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind("Dump complete.\n", 0), 0U) << r.out;
  EXPECT_EQ(Figure(r.out, "Sectors: "), kDemoSectors);
  // Every sector not read is named; the pregaps are read, so nothing is generated.
  EXPECT_NE(r.out.find("\nUnreadable sectors: 10 (600-609)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nGenerated sectors: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("To resume"), std::string::npos);
  // Not a terminal: plain lines, no cursor movement.
  for (const std::string* stream : {&r.out, &r.err}) {
    EXPECT_EQ(stream->find('\x1b'), std::string::npos);
    EXPECT_EQ(stream->find('\r'), std::string::npos);
  }
}

TEST_F(CliTest, AnOverwrittenImageKeepsNothingOfTheOldOne) {
  const std::string demo = InstantDemo();
  ASSERT_EQ(Run({"dump", "--virtual", demo, "--sub", "--out", "first.QST"}).exitCode, 4);
  // Longer than the disc and full of other bytes: nothing of it may survive.
  Write("again.QSI", std::string(static_cast<std::size_t>((kDemoSectors + 100) * kSectorBytes), '\x5A'));
  Write("again.QSS", std::string(static_cast<std::size_t>(10 * kSubBytes), '\x5A'));
  const CliResult r = Run({"dump", "--virtual", demo, "--sub", "--overwrite", "--out", "again.qst"});
  ASSERT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_TRUE(Read(Dir() / "again.QSI") == Read(Dir() / "first.QSI"));
  EXPECT_TRUE(Read(Dir() / "again.QSS") == Read(Dir() / "first.QSS"));
  // A name without the TOC extension gets it.
  ASSERT_EQ(Run({"dump", "--virtual", demo, "--out", "plain.img"}).exitCode, 4);
  EXPECT_TRUE(std::filesystem::exists(Dir() / "plain.QST"));
  EXPECT_TRUE(std::filesystem::exists(Dir() / "plain.QSI"));
}

// The catalogue number and the ISRCs the drive reports are shown by info and reach the dump's CUE
// sheet and TOC file; an outside reader of the sheet finds the number.
TEST_F(CliTest, TheDiscsCodesAreShownAndWrittenWithTheDump) {
  std::string audio(static_cast<std::size_t>(600 * kSectorBytes), '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 7) & 0xFF);
  std::ofstream(Dir() / "source.bin", std::ios::binary) << audio;
  Write("source.cue",
        "CATALOG 5012345678900\nFILE \"source.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC GBAYE6700012\n"
        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n");
  InstantDemo();
  const std::string disc = "source.cue,instant.json";

  const CliResult info = Run({"info", "--virtual", disc});
  ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
  EXPECT_NE(info.out.find("\n  Media catalogue number (MCN): 5012345678900\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\n  ISRC of track 01: GBAYE6700012\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("ISRC of track 02"), std::string::npos) << info.out;

  const CliResult dump = Run({"dump", "--virtual", disc, "--cue", "--out", "codes.QST"});
  ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
  const std::string sheet = Read(Dir() / "codes.CUE");
  EXPECT_EQ(sheet.rfind("CATALOG 5012345678900\r\nFILE \"", 0), 0U) << sheet;
  EXPECT_NE(sheet.find("    TRACK 01 AUDIO\r\n      ISRC GBAYE6700012\r\n      INDEX 01 00:00:00\r\n"),
            std::string::npos)
      << sheet;
  EXPECT_EQ(sheet.find("ISRC", sheet.find("TRACK 02")), std::string::npos) << sheet;
  // The TOC file keeps both as length-prefixed texts.
  const std::string toc = Read(Dir() / "codes.QST");
  EXPECT_NE(toc.find(std::string("\x0D\0\0\0", 4) + "5012345678900"), std::string::npos);
  EXPECT_NE(toc.find(std::string("\x0C\0\0\0", 4) + "GBAYE6700012"), std::string::npos);

  if (!std::filesystem::exists("/usr/bin/cd-info")) GTEST_SKIP() << "/usr/bin/cd-info is not installed";
  // cd-info reads the image named like the sheet.
  std::filesystem::create_symlink(Dir() / "codes.QSI", Dir() / "codes.BIN");
  const CliResult read = RunShell("/usr/bin/cd-info --no-header --no-device-info --no-cddb --cue-file codes.CUE 2>&1");
  EXPECT_EQ(read.exitCode, 0) << read.out;
  EXPECT_NE(read.out.find("Media Catalog Number (MCN): 5012345678900"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("  2: 00:08:00  000450 audio"), std::string::npos) << read.out;
}

struct MethodAnswer {
  std::vector<std::string> answer;  // the option, or nothing
  int exitCode;
  std::string said;     // how the answer was taken
  std::string outcome;  // what the engine did with it
};

TEST_F(CliTest, TheMethodQuestionGetsTheAnswerGiven) {
  const std::string disc = FaultDisc();
  const std::string chunk = std::to_string(806);  // the chunk that meets the first unreadable sector
  const std::vector<MethodAnswer> cases{
      {{"--answer", "yes"}, 4, "Answered Yes (--answer)", "Sensing GAP start"},
      {{"--answer", "no"}, 4, "Answered No (--answer)", "Extraction method switched to nibble."},
      {{"--answer", "cancel"}, 1, "Answered Cancel (--answer)", "Copy process aborted by user at sector 000" + chunk},
      {{}, 4, "No terminal to ask: answered Yes", "Sensing GAP start"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MethodAnswer& c = cases[i];
    SCOPED_TRACE(c.said);
    const std::string qst = "m" + std::to_string(i) + ".QST";
    std::vector<std::string> args{"dump", "--virtual", disc, "--method", "gaps", "--out", qst};
    args.insert(args.end(), c.answer.begin(), c.answer.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find("the current extraction method may be inappropriate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.outcome), std::string::npos) << r.err;
    const std::string unreadable = "\nUnreadable sectors: " + std::to_string(kLastBad - kFirstBad + 1) + " (" +
                                   std::to_string(kFirstBad) + "-" + std::to_string(kLastBad) + ")\n";
    const std::uintmax_t image = std::filesystem::file_size(Dir() / ("m" + std::to_string(i) + ".QSI"));
    if (!c.answer.empty() && c.answer[1] == "cancel") {
      // Stopped before the chunk, resumable from there.
      EXPECT_EQ(image, Bytes(std::stol(chunk), kSectorBytes));
      EXPECT_EQ(Figure(r.out, "Resume sector: "), std::stol(chunk));
      EXPECT_NE(r.out.find("Dump failed: Copy process aborted by user"), std::string::npos);
      const std::string resume = ResumeCommand(r.out);
      EXPECT_NE(resume.find(" dump --virtual disc.cue,faults.json --method gaps --out " + qst), std::string::npos)
          << resume;
      EXPECT_EQ(resume.substr(resume.size() - 13), "--resume auto") << resume;
    } else {
      // Gap sensing fills the unreadable area, nibble marks each sector: either way exactly the
      // unreadable sectors are named, and nothing lies where the disc has nothing to read.
      EXPECT_NE(r.out.find(unreadable), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\nGenerated sectors: 0\n"), std::string::npos) << r.out;
      EXPECT_EQ(image, Bytes(kFaultDiscSectors, kSectorBytes));
    }
  }
}

TEST_F(CliTest, AStandardInputThatIsNotATerminalIsNeverWaitedOn) {
  // A FIFO held open for reading and writing never delivers and never ends: a read of it would
  // wait for good.
  const std::string disc = FaultDisc();
  ASSERT_EQ(::mkfifo((Dir() / "input").c_str(), 0600), 0);
  CliProcess dump(
      {}, {Dir(), std::nullopt,
           std::string(FERROLITE_CLI_PATH) + " dump --virtual " + disc + " --method gaps --out q.QST 0<>input"});
  const CliResult r = dump.Wait(std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;  // ran to its end, naming the disc's unreadable sectors
  EXPECT_NE(r.err.find("No terminal to ask: answered Yes"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ferrolite::test
