// READ TOC formats 0, 1, 2 and 5 and READ CAPACITY, byte for byte as MMC lays them out, on discs
// whose layout the fixture fixes.
#include "ReadFixture.h"

namespace ferrolite::emu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReadTocTest : public EmuTest {
 protected:
  Bytes Answer(const std::vector<std::uint8_t>& cdb, std::size_t buffer = 2048) {
    const Request& r = Run(cdb, buffer);
    EXPECT_EQ(Outcome(r), Sense{});
    return Slice(r, 0, r.Transferred());
  }
};

TEST_F(ReadTocTest, Format0InLbaAndMsfWithTheLeadOut) {
  Start({DriveWith(ThreeTrackDisc())});
  // Data length 34 (4 descriptors of 8 bytes + 2), tracks 1-3; ADR 1 with CONTROL 4 for data.
  const Bytes lba{0x00, 0x22, 0x01, 0x03,                           //
                  0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,   // track 1 at 0
                  0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0xC2,   // track 2 at 450
                  0x00, 0x10, 0x03, 0x00, 0x00, 0x00, 0x03, 0x84,   // track 3 at 900
                  0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x04, 0x4C};  // lead-out at 1100
  EXPECT_EQ(Answer(ReadTocCdb(false, 0, 0, 0xFFFF)), lba);
  // MSF in binary: LBA + 150 frames, so 0:02:00, 0:08:00, 0:14:00 and 0:16:50.
  const Bytes msf{0x00, 0x22, 0x01, 0x03,                          //
                  0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                  0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00,  //
                  0x00, 0x10, 0x03, 0x00, 0x00, 0x00, 0x0E, 0x00,  //
                  0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x10, 0x32};
  EXPECT_EQ(Answer(ReadTocCdb(true, 0, 0, 0xFFFF)), msf);
}

TEST_F(ReadTocTest, Format0TrackNumberChoosesTheFirstDescriptor) {
  Start({DriveWith(ThreeTrackDisc())});
  EXPECT_EQ(Answer(ReadTocCdb(false, 0, 3, 0xFFFF)),
            (Bytes{0x00, 0x12, 0x01, 0x03, 0x00, 0x10, 0x03, 0x00, 0x00, 0x00,
                   0x03, 0x84, 0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x04, 0x4C}));
  EXPECT_EQ(Answer(ReadTocCdb(false, 0, 0xAA, 0xFFFF)),
            (Bytes{0x00, 0x0A, 0x01, 0x03, 0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x04, 0x4C}));
  EXPECT_EQ(Outcome(Run(ReadTocCdb(false, 0, 4, 0xFFFF), 64)), sense::kInvalidFieldInCdb);
  // Cut to the allocation length, the data length still tells the whole.
  EXPECT_EQ(Answer(ReadTocCdb(false, 0, 0, 4)), (Bytes{0x00, 0x22, 0x01, 0x03}));
}

TEST_F(ReadTocTest, FullTocOfOneSessionInBinaryAndBcd) {
  // A0h: first track and disc type; A1h: last track; A2h: lead-out 0:16:50; then every track.
  const Bytes binary{0x00, 0x44, 0x01, 0x01,                                            //
                     0x01, 0x14, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  //
                     0x01, 0x10, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,  //
                     0x01, 0x10, 0x00, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x32,  //
                     0x01, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                     0x01, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,  //
                     0x01, 0x10, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x00};
  Bytes bcd = binary;
  bcd[4 + 2 * 11 + 9] = 0x16;  // A2h 0:16:50
  bcd[4 + 2 * 11 + 10] = 0x50;
  bcd[4 + 5 * 11 + 9] = 0x14;  // track 3 at 0:14:00

  VirtualDriveConfig quirky = DriveWith(ThreeTrackDisc());
  quirky.profile.fullTocBcd = true;
  Start({DriveWith(ThreeTrackDisc()), quirky});
  EXPECT_EQ(Answer(ReadTocCdb(true, 2, 0, 0xFFFF)), binary);
  // The format may also come in the top bits of the control byte, as older hosts send it.
  std::vector<std::uint8_t> older = ReadTocCdb(true, 0, 0, 0xFFFF);
  older[9] = 0x80;
  EXPECT_EQ(Answer(older), binary);
  const Request& r = Run(ReadTocCdb(true, 2, 0, 0xFFFF), 2048, 1);
  EXPECT_EQ(Slice(r, 0, r.Transferred()), bcd);
}

TEST_F(ReadTocTest, FullTocOfTwoSessionsWithB0AndC0) {
  Start({DriveWith(TwoSessionDisc())});
  const Bytes expected{
      0x00, 0x7B, 0x01, 0x02,                                            //
      0x01, 0x10, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  // first track 1
      0x01, 0x10, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,  // last track 2
      0x01, 0x10, 0x00, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x32,  // lead-out 500: 0:08:50
      0x01, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,  //
      0x01, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,  //
      // B0h (ADR 5): next program area at 11750 (2:38:50), two mode-5 pointers, last lead-out 79:59:74.
      0x01, 0x50, 0x00, 0xB0, 0x02, 0x26, 0x32, 0x02, 0x4F, 0x3B, 0x4A,  //
      // C0h: recording power code, first lead-in 97:26:66.
      0x01, 0x50, 0x00, 0xC0, 0x50, 0x00, 0x00, 0x00, 0x61, 0x1A, 0x42,   //
      0x02, 0x14, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,   //
      0x02, 0x14, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,   //
      0x02, 0x14, 0x00, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x02, 0x2C, 0x32,   // lead-out 12200: 2:44:50
      0x02, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x28, 0x32};  // track 3 at 11900: 2:40:50
  EXPECT_EQ(Answer(ReadTocCdb(true, 2, 0, 0xFFFF)), expected);
  // From session 2 on: only its four descriptors.
  const Bytes second = Answer(ReadTocCdb(true, 2, 2, 0xFFFF));
  ASSERT_EQ(second.size(), 4U + 4 * 11);
  EXPECT_EQ(Bytes(second.begin() + 4, second.end()), Bytes(expected.end() - 44, expected.end()));
  EXPECT_EQ(Outcome(Run(ReadTocCdb(true, 2, 3, 0xFFFF), 256)), sense::kInvalidFieldInCdb);
  // Format 0 lists the tracks of both sessions and the last lead-out.
  const Bytes toc = Answer(ReadTocCdb(false, 0, 0, 0xFFFF));
  EXPECT_EQ(Bytes(toc.end() - 8, toc.end()), (Bytes{0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x2F, 0xA8}));
}

TEST_F(ReadTocTest, Format1NamesTheFirstTrackOfTheLastSession) {
  Start({DriveWith(ThreeTrackDisc()), DriveWith(TwoSessionDisc())});
  struct Case {
    const char* name;
    std::uint8_t target;
    bool msf;
    Bytes expected;
  };
  // Data length 10; first and last complete session; ADR 1/CONTROL, track number, start address.
  const Case cases[] = {
      {"one session, LBA", 0, false, {0x00, 0x0A, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"one session, MSF", 0, true, {0x00, 0x0A, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00}},
      // Session 2's data track 3 at index 1, 11900 (its pause before it does not count).
      {"two sessions, LBA", 1, false, {0x00, 0x0A, 0x01, 0x02, 0x00, 0x14, 0x03, 0x00, 0x00, 0x00, 0x2E, 0x7C}},
      {"two sessions, MSF", 1, true, {0x00, 0x0A, 0x01, 0x02, 0x00, 0x14, 0x03, 0x00, 0x00, 0x02, 0x28, 0x32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Request& r = Run(ReadTocCdb(c.msf, 1, 0, 0xFFFF), 2048, c.target);
    ASSERT_EQ(Outcome(r), Sense{});
    EXPECT_EQ(Slice(r, 0, r.Transferred()), c.expected);
  }
  // The older CDB layout's format bits (01b in byte 9), and an allocation length that cuts the answer.
  std::vector<std::uint8_t> older = ReadTocCdb(false, 0, 0, 6);
  older[9] = 0x40;
  const Request& cut = Run(older, 2048, 1);
  EXPECT_EQ(Slice(cut, 0, cut.Transferred()), (Bytes{0x00, 0x0A, 0x01, 0x02, 0x00, 0x14}));
}

TEST_F(ReadTocTest, Format5GivesThePacksAfterAHeader) {
  CdTextStrings text;
  text.title = "Ferrolite test";
  text.performer = "Virtual drive";
  const auto disc = ThreeTrackDisc(text);
  const auto packs = disc->CdTextPacks();
  ASSERT_FALSE(packs.empty());
  Start({DriveWith(disc), DriveWith(ThreeTrackDisc())});
  const std::size_t length = 2 + 18 * packs.size();
  // A host first asks for the header alone, then for the whole.
  EXPECT_EQ(Answer(ReadTocCdb(false, 5, 0, 4)),
            (Bytes{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0}));
  const Bytes all = Answer(ReadTocCdb(false, 5, 0, static_cast<std::uint16_t>(length + 2)));
  ASSERT_EQ(all.size(), length + 2);
  for (std::size_t i = 0; i < packs.size(); ++i)
    EXPECT_EQ(Bytes(all.begin() + 4 + 18 * static_cast<std::ptrdiff_t>(i),
                    all.begin() + 22 + 18 * static_cast<std::ptrdiff_t>(i)),
              Bytes(packs[i].begin(), packs[i].end()));
  // No CD-Text: the header alone.
  const Request& none = Run(ReadTocCdb(false, 5, 0, 256), 256, 1);
  EXPECT_EQ(Slice(none, 0, none.Transferred()), (Bytes{0x00, 0x02, 0x00, 0x00}));
}

TEST_F(ReadTocTest, RefusalsAndReadCapacity) {
  VirtualDriveConfig empty;
  Start({DriveWith(ThreeTrackDisc()), empty, ReadyDrive()});
  for (const std::uint8_t format : std::initializer_list<std::uint8_t>{3, 4, 6}) {
    SCOPED_TRACE(int{format});
    EXPECT_EQ(Outcome(Run(ReadTocCdb(false, format, 0, 256), 256)), sense::kInvalidFieldInCdb);
  }
  for (const std::uint8_t format : std::initializer_list<std::uint8_t>{0, 1}) {
    SCOPED_TRACE(int{format});
    EXPECT_EQ(Outcome(Run(ReadTocCdb(false, format, 0, 256), 256, 1)), sense::kNoMediumTrayClosed);
    // A medium that is no disc has no TOC to give.
    EXPECT_EQ(Outcome(Run(ReadTocCdb(false, format, 0, 256), 256, 2)), sense::kIncompatibleFormat);
  }

  // READ CAPACITY: the last LBA before the lead-out, 1099, in 2048-byte blocks.
  const Request& cap = Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(Slice(cap, 0, cap.Transferred()), (Bytes{0x00, 0x00, 0x04, 0x4B, 0x00, 0x00, 0x08, 0x00}));
  EXPECT_EQ(Outcome(Run({0x25, 0, 0, 0, 0, 5, 0, 0, 0, 0}, 8)), sense::kInvalidFieldInCdb) << "LBA without PMI";
  EXPECT_EQ(Outcome(Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 1)), sense::kNoMediumTrayClosed);
}

}  // namespace
}  // namespace ferrolite::emu::test
