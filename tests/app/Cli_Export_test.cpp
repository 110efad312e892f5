// Exported file sets opened by the programs they are made for, after the set was moved away from
// the dump; the dump's own files left as they were; show's text and JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliFixture.h"
#include "disc/U_TocObj.h"
#include "discs/SheetReaders.h"

namespace ferrolite::test {
namespace {

namespace fs = std::filesystem;

// The demo disc: a Mode 1 track, then three audio tracks with two-second pregaps.
struct DemoTrack {
  int number;
  std::int32_t pregap, start, end;  // the track's stretch of the image is [pregap, end)
};
constexpr std::array<DemoTrack, 4> kDemoTracks{
    {{1, 0, 0, 750}, {2, 750, 900, 1800}, {3, 1800, 1950, 2850}, {4, 2850, 3000, 3900}}};

bool Installed(const char* program) { return fs::exists(fs::path("/usr/bin") / program); }

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Slice(const std::string& image, std::int32_t first, std::int32_t end) {
  return image.substr(static_cast<std::size_t>(first * kSectorBytes),
                      static_cast<std::size_t>((end - first) * kSectorBytes));
}

// A CloneCD control file read as its sections of key=value lines, nothing more.
using CcdSections = std::map<std::string, std::map<std::string, std::string>>;
CcdSections ReadCcd(const std::string& text) {
  CcdSections sections;
  std::string section;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections[section];
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      sections[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return sections;
}

class CliExportTest : public CliTest {
 protected:
  // A dump of the demo disc with its sub-channel, in dump/.
  fs::path DemoDump() const {
    const CliResult r = Run({"dump", "--virtual", InstantDemo(), "--sub", "--answer", "yes", "--out", "dump/demo.QST"});
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    return Dir() / "dump" / "demo.QST";
  }
  // Exports into set/, then moves the set to elsewhere/ and the dump to dump-moved/, so that
  // nothing the set names by a path that was once right can still be found.
  fs::path ExportAndMove(const fs::path& toc, const std::vector<std::string>& options) const {
    std::vector<std::string> args{"export", toc.string(), "--out", "set"};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    fs::create_directories(Dir() / "elsewhere");
    fs::rename(Dir() / "set", Dir() / "elsewhere" / "set");
    if (fs::exists(toc.parent_path())) fs::rename(toc.parent_path(), toc.parent_path().string() + "-moved");
    return Dir() / "elsewhere" / "set";
  }
  static fs::path Moved(const fs::path& dumpFile) {
    return fs::path(dumpFile.parent_path().string() + "-moved") / dumpFile.filename();
  }
};

TEST_F(CliExportTest, ACueSetOpensInCdInfoAndBchunkAsItIs) {
  if (!Installed("cd-info") || !Installed("bchunk")) GTEST_SKIP() << "cd-info or bchunk is not installed";
  const fs::path set = ExportAndMove(DemoDump(), {"--to", "cue"});
  // Lower-case names beside each other, no link of any kind for the readers' sake.
  EXPECT_EQ(Names(set), (std::vector<std::string>{"demo.bin", "demo.cue"}));
  EXPECT_FALSE(fs::is_symlink(set / "demo.bin"));
  EXPECT_TRUE(Read(set / "demo.bin") == Read(Moved(Dir() / "dump" / "demo.QSI")));

  const CdInfoListing info = RunCdInfo(set / "demo.cue");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  ASSERT_EQ(info.tracks.size(), kDemoTracks.size()) << info.output;
  for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
    EXPECT_EQ(info.tracks[i].number, kDemoTracks[i].number);
    EXPECT_EQ(info.tracks[i].lsn, kDemoTracks[i].start);
    EXPECT_EQ(info.tracks[i].type, i == 0 ? "data" : "audio");
  }
  EXPECT_EQ(info.leadOut, 3900);
  for (const char* text :
       {"TITLE: Ferrolite Demo Disc", "TITLE: Tone 660 Hz", "PERFORMER: Ferrolite", "label `FERROLITE_DEMO"})
    EXPECT_NE(info.output.find(text), std::string::npos) << text << "\n" << info.output;

  const BchunkListing cut = RunBchunk(set / "demo.bin", set / "demo.cue", Dir());
  ASSERT_EQ(cut.exitCode, 0) << cut.output;
  ASSERT_EQ(cut.tracks.size(), kDemoTracks.size()) << cut.output;
  for (std::size_t i = 1; i < kDemoTracks.size(); ++i) {
    EXPECT_EQ(cut.tracks[i].indexes,
              (std::map<int, std::int32_t>{{0, kDemoTracks[i].pregap}, {1, kDemoTracks[i].start}}))
        << cut.output;
  }
}

TEST_F(CliExportTest, SplitTrackFilesAreTheImagesSlicesUnderTheNamesOfTheDatFile) {
  const fs::path set = ExportAndMove(DemoDump(), {"--to", "cue", "--split"});
  const std::string image = Read(Moved(Dir() / "dump" / "demo.QSI"));
  const std::string dat = Read(Moved(Dir() / "dump" / "demo.dat"));
  const std::string sheet = Read(set / "demo.cue");
  std::size_t lastFileLine = 0;
  for (const DemoTrack& t : kDemoTracks) {
    const std::string name = "demo (Track " + std::to_string(t.number) + ").bin";
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(set / name));
    EXPECT_TRUE(Read(set / name) == Slice(image, t.pregap, t.end));
    // The dump's digests were taken of the same file under the same name.
    EXPECT_NE(dat.find("<rom name=\"" + name + "\" size=\"" + std::to_string((t.end - t.pregap) * kSectorBytes) + "\""),
              std::string::npos)
        << dat;
    // The sheet names each file before its track, and positions are within that file.
    const std::size_t fileLine = sheet.find("FILE \"" + name + "\" BINARY\r\n");
    ASSERT_NE(fileLine, std::string::npos) << sheet;
    EXPECT_GT(fileLine, lastFileLine);
    lastFileLine = fileLine;
  }
  EXPECT_NE(sheet.find("TRACK 03 AUDIO\r\n      PERFORMER \"Ferrolite\"\r\n      TITLE \"Tone 660 Hz\"\r\n"
                       "      INDEX 00 00:00:00\r\n      INDEX 01 00:02:00\r\n"),
            std::string::npos)
      << sheet;
}

// Reads what cdrdao makes of a TOC file; empty output when cdrdao is missing.
CliResult Cdrdao(const fs::path& dir, const std::string& command) {
  return RunCli({}, {dir, std::nullopt, command + " 2>&1", false});
}

TEST_F(CliExportTest, ATocSetIsAcceptedByCdrdaoWithItsCodesCdTextAndAudioByteOrder) {
  if (!Installed("cdrdao") || !Installed("toc2cddb")) GTEST_SKIP() << "cdrdao is not installed";
  // An audio disc with a catalogue number, an ISRC and CD-Text (a title that ends in a backslash,
  // which the file must escape); samples that tell the byte order.
  std::string audio(static_cast<std::size_t>(900 * kSectorBytes), '\0');
  for (std::size_t i = 0; i < audio.size(); i += 2) {
    audio[i] = static_cast<char>((i / 2) & 0x7F);  // little-endian samples 0x0100 + n
    audio[i + 1] = 1;
  }
  std::ofstream(Dir() / "source.bin", std::ios::binary) << audio;
  Write(
      "source.cue",
      "CATALOG 5012345678900\nPERFORMER \"The Band\"\nTITLE \"Ends in \\\"\n"
      "FILE \"source.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    ISRC GBAYE6700012\n"
      "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 00 00:06:00\n    INDEX 01 00:08:00\n");
  InstantDemo();
  const CliResult dump = Run({"dump", "--virtual", "source.cue,instant.json", "--out", "audio/disc.QST"});
  ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
  const fs::path set = ExportAndMove(Dir() / "audio" / "disc.QST", {"--to", "toc"});
  EXPECT_EQ(Names(set), (std::vector<std::string>{"disc.bin", "disc.toc"}));

  const CliResult shown = Cdrdao(set, "cdrdao show-toc disc.toc");
  ASSERT_EQ(shown.exitCode, 0) << shown.out;
  EXPECT_EQ(shown.out.find("ERROR"), std::string::npos) << shown.out;
  for (const char* line :
       {"TOC TYPE: CD_DA", "CATALOG NUMBER: 5012345678900", "TRACK  1  Mode AUDIO:", "ISRC GB AYE 67 00012",
        "TRACK  2  Mode AUDIO:", "PREGAP 00:02:00(   150)", "START  00:08:00(   600)", "END    00:12:00(   900)"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  // The CD-Text as cdrdao's own tools read it from the file.
  const CliResult cddb = Cdrdao(set, "toc2cddb disc.toc");
  ASSERT_EQ(cddb.exitCode, 0) << cddb.out;
  for (const char* line : {"DTITLE=The Band / Ends in \\\n", "TTITLE0=First", "TTITLE1=Second"})
    EXPECT_NE(cddb.out.find(line), std::string::npos) << line << "\n" << cddb.out;
  // The image holds audio as the disc does (little-endian); cdrdao must read the same samples.
  const CliResult data = Cdrdao(set, "cdrdao show-data disc.toc | sed -n '1,3p'");
  EXPECT_NE(data.out.find("      1:   258    259\n"), std::string::npos) << data.out;
}

TEST_F(CliExportTest, TheDemoTocSetAndItsSplitFormAreAcceptedByCdrdao) {
  if (!Installed("cdrdao")) GTEST_SKIP() << "cdrdao is not installed";
  const fs::path toc = DemoDump();
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one image");
    const std::string out = split ? "split" : "whole";
    std::vector<std::string> args{"export", toc.string(), "--to", "toc", "--out", out};
    if (split) args.emplace_back("--split");
    ASSERT_EQ(Run(args).exitCode, 0);
    fs::rename(Dir() / out, Dir() / (out + "-moved"));
    const CliResult shown = Cdrdao(Dir() / (out + "-moved"), "cdrdao show-toc demo.toc");
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    for (const char* line : {"TOC TYPE: CD_ROM", "TRACK  1  Mode MODE1_RAW:", "END    00:10:00(   750)",
                             "TRACK  4  Mode AUDIO:", "START  00:40:00(  3000)", "END    00:52:00(  3900)"})
      EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  }
}

TEST_F(CliExportTest, ACcdSetReadsBackAsTheDumpsFullToc) {
  const fs::path qst = DemoDump();
  TRawToc ours;
  ASSERT_TRUE(ours.LoadTocFile(qst.string()));
  const fs::path set = ExportAndMove(qst, {"--to", "ccd"});
  EXPECT_EQ(Names(set), (std::vector<std::string>{"demo.ccd", "demo.img", "demo.sub"}));
  EXPECT_TRUE(Read(set / "demo.img") == Read(Moved(qst).replace_extension(".QSI")));
  EXPECT_TRUE(Read(set / "demo.sub") == Read(Moved(qst).replace_extension(".QSS")));

  CcdSections ccd = ReadCcd(Read(set / "demo.ccd"));
  EXPECT_EQ(ccd["CloneCD"]["Version"], "3");
  EXPECT_EQ(ccd["Disc"]["TocEntries"], std::to_string(ours.EntryCount()));
  EXPECT_EQ(ccd["Disc"]["Sessions"], "1");
  for (std::size_t i = 0; i < ours.EntryCount(); ++i) {
    const TTrack& e = *ours.GetEntry(static_cast<std::int64_t>(i));
    auto& entry = ccd["Entry " + std::to_string(i)];
    SCOPED_TRACE("Entry " + std::to_string(i));
    EXPECT_EQ(std::stoi(entry["Session"]), e.Session);
    EXPECT_EQ(std::stoi(entry["Point"], nullptr, 16), e.Point);
    EXPECT_EQ(std::stoi(entry["ADR"], nullptr, 16), e.AdrControl >> 4);
    EXPECT_EQ(std::stoi(entry["Control"], nullptr, 16), e.AdrControl & 0x0F);
    EXPECT_EQ(std::stoi(entry["PLBA"]), e.PTime - 150);
    EXPECT_EQ(std::stoi(entry["ALBA"]), e.ATime - 150);
    // The minute, second and frame say the same as the LBA.
    EXPECT_EQ((std::stoi(entry["PMin"]) * 60 + std::stoi(entry["PSec"])) * 75 + std::stoi(entry["PFrame"]) - 150,
              std::stoi(entry["PLBA"]));
  }
  for (const DemoTrack& t : kDemoTracks) {
    auto& track = ccd["TRACK " + std::to_string(t.number)];
    SCOPED_TRACE("TRACK " + std::to_string(t.number));
    EXPECT_EQ(track["MODE"], t.number == 1 ? "1" : "0");
    EXPECT_EQ(track["INDEX 1"], std::to_string(t.start));
    EXPECT_EQ(track.count("INDEX 0") ? track["INDEX 0"] : "none", t.number == 1 ? "none" : std::to_string(t.pregap));
  }
}

// The dump stays the master copy: a set exported over names that are hard links to the dump's
// files replaces those names and writes nothing into the files behind them.
TEST_F(CliExportTest, ExportingOverLinksToTheDumpLeavesTheDumpAlone) {
  const fs::path qst = DemoDump();
  const fs::path dump = qst.parent_path();
  fs::create_directories(Dir() / "set");
  fs::create_hard_link(dump / "demo.QST", Dir() / "set" / "demo.cue");
  fs::create_hard_link(dump / "demo.QSS", Dir() / "set" / "demo (Track 1).bin");
  const std::string tocBefore = Read(dump / "demo.QST");
  const std::string subBefore = Read(dump / "demo.QSS");
  const CliResult r = Run({"export", qst.string(), "--to", "cue", "--split", "--out", "set"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Read(dump / "demo.QST") == tocBefore);
  EXPECT_TRUE(Read(dump / "demo.QSS") == subBefore);
  EXPECT_NE(Read(Dir() / "set" / "demo.cue").find("FILE \"demo (Track 1).bin\""), std::string::npos);
  // Each file says how it was made.
  EXPECT_NE(r.out.find("demo (Track 2).bin  " + std::to_string(1050 * kSectorBytes) + " bytes (copy)"),
            std::string::npos)
      << r.out;
}

TEST_F(CliExportTest, ShowPrintsTheTocFileAsTextOrAsJsonAlone) {
  const fs::path qst = DemoDump();
  const CliResult json = Run({"show", qst.string(), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(json.err.empty()) << json.err;
  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(json.out)) << json.out;
  EXPECT_EQ(parsed["disc"]["volume_label"], "FERROLITE_DEMO");
  EXPECT_EQ(parsed["disc"]["cd_text"]["title"], "Ferrolite Demo Disc");
  EXPECT_EQ(parsed["disc"]["lead_out_lba"], 3900);
  EXPECT_EQ(parsed["sessions"].size(), 1U);
  ASSERT_EQ(parsed["tracks"].size(), kDemoTracks.size());
  for (std::size_t i = 0; i < kDemoTracks.size(); ++i) {
    const nlohmann::json& t = parsed["tracks"][i];
    EXPECT_EQ(t["number"], kDemoTracks[i].number);
    EXPECT_EQ(t["start_lba"], kDemoTracks[i].start);
    EXPECT_EQ(t["image_first_lba"], kDemoTracks[i].pregap);
    EXPECT_EQ(t["image_end_lba"], kDemoTracks[i].end);
    EXPECT_EQ(t["type"], i == 0 ? "mode1" : "audio");
  }
  EXPECT_EQ(parsed["tracks"][3]["cd_text"]["title"], "Tone 1000 Hz");
  EXPECT_EQ(parsed["files"]["subchannel"].get<std::string>().substr(
                parsed["files"]["subchannel"].get<std::string>().size() - 8),
            "demo.QSS");

  const CliResult text = Run({"show", qst.string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* line : {"Volume label: FERROLITE_DEMO\n", "  Track 03  Audio, 900 sectors\n",
                           "    Index 00 (pregap) at LBA 001800 (00:24:00)\n",
                           "    Index 01 at LBA 001950 (00:26:00)\n", "    Title: Tone 660 Hz\n"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

TEST_F(CliExportTest, ExportAndShowRefuseWhatTheyCannotUse) {
  const fs::path qst = DemoDump();
  Write("not.QST", "QUILLSTONE TOC FILE but nothing after it");
  // An image cut short: a dump that has not finished.
  fs::create_directories(Dir() / "short");
  fs::copy_file(qst, Dir() / "short" / "demo.QST");
  Write("short/demo.QSI", std::string(static_cast<std::size_t>(100 * kSectorBytes), '\0'));
  // A TOC file named like the burner's file the set would hold, in the folder the set goes to.
  fs::copy_file(qst, Dir() / "dump" / "demo.toc");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"export", qst.string()}, "export needs --to"},
      {{"export", qst.string(), "--to", "iso"}, "--to: expected cue, ccd or toc"},
      {{"export", qst.string(), "--to", "ccd", "--split"}, "--split does not go with --to ccd"},
      {{"export", "--to", "cue"}, "need the TOC file of a dump"},
      {{"export", qst.string(), "--to", "cue", "--virtual", "demo"}, "no drive"},
      {{"show", qst.string(), "--split"}, "--split does not go with this command"},
      {{"show", "not.QST"}, "is not a TOC file of a dump"},
      {{"export", "short/demo.QST", "--to", "cue"}, "an unfinished dump"},
      {{"export", "dump/demo.toc", "--to", "toc"}, "would replace the dump's own demo.toc"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(Dir() / "short" / "demo.cue"));
  EXPECT_TRUE(Read(Dir() / "dump" / "demo.toc") == Read(qst));
  EXPECT_FALSE(fs::exists(Dir() / "dump" / "demo.bin"));  // refused before anything was made
}

}  // namespace
}  // namespace ferrolite::test
