// The descriptors of exported file sets, on a two-session disc where the stretches of the image,
// sessions and per-track files all matter; and the CD-Text rules of the burner's TOC file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FullToc.h"
#include "disc/CcdFile.h"
#include "disc/CdrdaoToc.h"
#include "disc/ExportCue.h"
#include "disc/ExportLayout.h"
#include "disc/U_TocObj.h"
#include "support/TempDir.h"

namespace ferrolite {
namespace {

using namespace test;

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tracks 1 (audio, LBA 0) and 2 (data, 1500) ending at 3000; track 3 (data, 14400) in session 2,
// ending at 20000. Their stretches: [0, 1350), [1350, 3000), [14250, 20000).
class TwoSessions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(toc_.LoadFromRawToc(TwoSessionAnswer()), 12); }
  TRawToc toc_;
  TempDir dir_;
};

TEST_F(TwoSessions, SplitSheetNamesEachTrackFileWithPositionsWithinIt) {
  const std::vector<std::string> names{"a (Track 1).bin", "a (Track 2).bin", "a (Track 3).bin"};
  ASSERT_TRUE(SaveExportCue(toc_, SplitLayout(toc_, names), (dir_ / "a.cue").string()));
  EXPECT_EQ(ReadText(dir_ / "a.cue"),
            "REM SESSION 01\r\n"
            "FILE \"a (Track 1).bin\" BINARY\r\n    TRACK 01 AUDIO\r\n      INDEX 01 00:00:00\r\n"
            "FILE \"a (Track 2).bin\" BINARY\r\n    TRACK 02 MODE1/2352\r\n      INDEX 00 00:00:00\r\n"
            "      INDEX 01 00:02:00\r\n"
            "REM SESSION 02\r\n"
            "FILE \"a (Track 3).bin\" BINARY\r\n    TRACK 03 MODE1/2352\r\n      INDEX 00 00:00:00\r\n"
            "      INDEX 01 00:02:00\r\n");
  // In one image the later session's first track takes in the lead-out and lead-in before it.
  ASSERT_TRUE(SaveExportCue(toc_, SingleImageLayout(toc_, "a.bin"), (dir_ / "one.cue").string()));
  const std::string one = ReadText(dir_ / "one.cue");
  EXPECT_EQ(one.find("FILE"), one.rfind("FILE")) << one;
  EXPECT_NE(one.find("TRACK 03 MODE1/2352\r\n      INDEX 00 00:40:00\r\n      INDEX 01 03:12:00\r\n"),
            std::string::npos)
      << one;
}

TEST_F(TwoSessions, BurnerTocFilesHoldOneSessionEachWithTheirStretchesOfTheImage) {
  const ExportLayout layout = SingleImageLayout(toc_, "disc.bin");
  ASSERT_TRUE(SaveCdrdaoToc(toc_, layout, 1, (dir_ / "s1.toc").string()));
  EXPECT_EQ(ReadText(dir_ / "s1.toc"),
            "CD_ROM_XA\n"
            "\n// Track 1\nTRACK AUDIO\nNO COPY\nNO PRE_EMPHASIS\nTWO_CHANNEL_AUDIO\n"
            "FILE \"disc.bin\" SWAP #0 0 00:18:00\n"
            "\n// Track 2\nTRACK MODE1_RAW\nNO COPY\nDATAFILE \"disc.bin\" #3175200 00:22:00\nSTART 00:02:00\n");
  ASSERT_TRUE(SaveCdrdaoToc(toc_, layout, 2, (dir_ / "s2.toc").string()));
  EXPECT_EQ(ReadText(dir_ / "s2.toc"),
            "CD_ROM_XA\n"
            "\n// Track 3\nTRACK MODE1_RAW\nNO COPY\nDATAFILE \"disc.bin\" #33516000 01:16:50\nSTART 00:02:00\n");
  EXPECT_FALSE(SaveCdrdaoToc(toc_, layout, 3, (dir_ / "s3.toc").string()));
}

TEST_F(TwoSessions, CloneCdFileListsEverySessionEntryAndTrack) {
  ASSERT_TRUE(SaveCcdFile(toc_, (dir_ / "a.ccd").string()));
  const std::string ccd = ReadText(dir_ / "a.ccd");
  for (const char* part : {"[Disc]\r\nTocEntries=12\r\nSessions=2\r\n", "[Session 1]\r\nPreGapMode=0\r\n",
                           "[Session 2]\r\nPreGapMode=1\r\n", "[Entry 11]\r\nSession=2\r\nPoint=0xb0\r\nADR=0x05\r\n",
                           "[TRACK 2]\r\nMODE=1\r\nINDEX 0=1350\r\nINDEX 1=1500\r\n",
                           "[TRACK 3]\r\nMODE=1\r\nINDEX 0=14250\r\nINDEX 1=14400\r\n"})
    EXPECT_NE(ccd.find(part), std::string::npos) << part << "\n" << ccd;
  // Track 1's pregap lies in the lead-in, before the image.
  EXPECT_NE(ccd.find("[TRACK 1]\r\nMODE=0\r\nINDEX 1=0\r\n"), std::string::npos) << ccd;
}

// An item given for the disc or any track is given everywhere (empty where missing); a disc
// identifier asks for ISRC items on every track; codes the burner would refuse are left out.
TEST(CdrdaoToc, CdTextItemsAreCompleteAndCodesValid) {
  TempDir dir;
  TRawToc toc;
  ASSERT_EQ(toc.LoadFromRawToc(SingleSession({{0}, {1000}}, 2000)), 5);
  toc.GetTrack(0)->Title = "Album";
  toc.GetTrack(0)->DiscId = "XY12345";
  toc.GetTrack(1)->Performer = "P";
  toc.GetTrack(1)->Isrc = "GBAYE6700012";
  toc.GetTrack(2)->Isrc = "not an isrc";
  toc.Catalog = "123";
  ASSERT_TRUE(SaveCdrdaoToc(toc, SingleImageLayout(toc, "d.bin"), 1, (dir / "d.toc").string()));
  const std::string text = ReadText(dir / "d.toc");
  EXPECT_EQ(text.rfind("CD_DA\nCD_TEXT {\n  LANGUAGE_MAP {\n    0 : EN\n  }\n  LANGUAGE 0 {\n"
                       "    TITLE \"Album\"\n    PERFORMER \"\"\n    DISC_ID \"XY12345\"\n    UPC_EAN \"\"\n  }\n}\n",
                       0),
            0U)
      << text;
  EXPECT_NE(text.find("ISRC \"GBAYE6700012\"\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"\"\n    PERFORMER \"P\"\n"
                      "    ISRC \"\"\n  }\n}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"\"\n    PERFORMER \"\"\n    ISRC \"\"\n  }\n}\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("CATALOG"), std::string::npos);
  EXPECT_EQ(text.find("not an isrc"), std::string::npos);
}

TEST(CdrdaoToc, StringsEscapeWhatTheParserWouldTakeOtherwise) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain text", "plain text"},    {"say \"hi\"", "say \\042hi\\042"},
      {"ends in \\", "ends in \\134"}, {"tab\there", "tab\\011here"},
      {"caf\xE9", "caf\\351"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(escaped);
    EXPECT_EQ(CdrdaoString(text), escaped);
  }
}

}  // namespace
}  // namespace ferrolite
