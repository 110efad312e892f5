#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FullToc.h"
#include "disc/U_TocObj.h"

namespace ferrolite {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

TEST(GetTocListing, TracksWithoutCdText) {
  TRawToc toc;
  ASSERT_EQ(toc.LoadFromRawToc(SingleSession({{150}, {450, kData}}, 900)), 5);
  Lines list{"stale"};
  toc.GetTocListing(list);
  EXPECT_EQ(list, (Lines{
                      "1 session(s) - 2 track(s) ( 1 data, 1 audio) ",
                      "---------------------------------------------",
                      "Track  01 - AUDIO - 00:02:00 (000150) to 00:03:74 (000299)",
                      "Track  02 - Mode 1 - 00:06:00 (000450) to 00:11:74 (000899)",
                  }));
}

TEST(GetTocListing, KindsAndCdTextBlocks) {
  TRawToc toc;
  ASSERT_EQ(toc.LoadFromRawToc(SingleSession({{0}, {300, kData}, {600, kData}, {900}, {1200}}, 1500)), 8);
  toc.GetTrack(3)->Mode = 2;
  toc.GetTrack(4)->Mode = 3;
  toc.GetTrack(5)->Mode = 4;
  toc.HasCdText = true;
  TTrack& disc = *toc.GetTrack(0);
  disc.Title = "Album";
  disc.Performer = "Band";
  disc.DiscId = "XY12345";
  disc.Genre = "Rock";
  disc.ClosedInfo = "Not shown";
  disc.UpcIsrc = "0123456789012";
  TTrack& first = *toc.GetTrack(1);
  first.Songwriter = "Writer";
  first.Composer = "Composer";
  first.Arranger = "Arranger";
  first.Message = "Hello";
  toc.GetTrack(2)->Reserved8A = "counts, not shown";

  Lines list;
  toc.GetTocListing(list);
  const std::string summary = "1 session(s) - 5 track(s) ( 3 data, 2 audio)  + CD TEXT";
  EXPECT_EQ(list, (Lines{
                      summary,
                      std::string(summary.size(), '-'),
                      "    Title      : Album",
                      "    Performer  : Band",
                      "    DiscId : XY12345",
                      "    GenreID : Rock",
                      "    Reserved for Provider : Not shown",
                      "    UPC / EAN : 0123456789012",
                      "",
                      "Track  01 - AUDIO - 00:00:00 (000000) to 00:01:74 (000149)",
                      "    Songwriter : Writer",
                      "    Composer   : Composer",
                      "    Arranger   : Arranger",
                      "    Message    : Hello",
                      "",
                      "Track  02 - Mode 1 - 00:04:00 (000300) to 00:05:74 (000449)",
                      "",
                      "Track  03 - Mode 2 - 00:08:00 (000600) to 00:09:74 (000749)",
                      "Track  04 - Audio CD + G (karaoke) - 00:12:00 (000900) to 00:13:74 (001049)",
                      "Track  05 - CD-I - 00:16:00 (001200) to 00:19:74 (001499)",
                  }));
}

TEST(GetTocListing, FlagWithoutTextsAndEmptyModel) {
  TRawToc toc;
  ASSERT_EQ(toc.LoadFromRawToc(SingleSession({{0}}, 300)), 4);
  toc.HasCdText = true;
  Lines list;
  toc.GetTocListing(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], "1 session(s) - 1 track(s) ( 0 data, 1 audio)  + CD TEXT");
  EXPECT_EQ(list[1].size(), list[0].size());

  TRawToc empty;
  list = {"stale"};
  empty.GetTocListing(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace ferrolite
