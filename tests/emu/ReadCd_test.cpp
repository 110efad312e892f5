// READ CD (BEh) and READ CD-DA (D8h): every field the main channel selection can pick, the
// expected sector type, the sub-channel forms, track boundaries and refusals.
#include "ReadFixture.h"

namespace ferrolite::emu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kAnyType = 0;
constexpr std::uint8_t kCdda = 1;
constexpr std::uint8_t kMode1 = 2;
constexpr std::uint8_t kForm1 = 4;
constexpr std::uint8_t kAll = 0xF8;       // sync, all headers, user data, EDC/ECC
constexpr std::uint8_t kUserData = 0x10;  // user data only

class ReadCdTest : public EmuTest {
 protected:
  void SetUp() override {
    disc_ = ThreeTrackDisc();
    Start({DriveWith(disc_)});
  }
  const Request& ReadCd(std::int32_t lba, std::uint32_t count, std::uint8_t type, std::uint8_t main,
                        std::uint8_t sub = 0, std::size_t buffer = 4 * 2448) {
    return Run(ReadCdCdb(lba, count, type, main, sub), buffer);
  }
  Bytes Sector(std::int32_t lba) const { return SectorOf(*disc_, lba); }

  std::shared_ptr<const Disc> disc_;
};

TEST_F(ReadCdTest, MainChannelSelectionsOfAMode1Sector) {
  const Bytes raw = Sector(16);
  // ECMA-130: sync, header 00:02:16 (BCD) mode 1, then the user data, which names its LBA.
  ASSERT_EQ(Bytes(raw.begin() + 12, raw.begin() + 20), (Bytes{0x00, 0x02, 0x16, 0x01, 0x00, 0x00, 0x00, 0x10}));
  struct Case {
    std::uint8_t main;
    std::size_t from;  // where in the raw sector the answer starts
    std::size_t size;
  };
  for (const Case& c :
       {Case{kAll, 0, 2352}, Case{0xB8, 0, 2352}, Case{kUserData, 16, 2048}, Case{0x18, 16, 2336},
        Case{0x08, 2064, 288}, Case{0x20, 12, 4}, Case{0x30, 12, 2052}, Case{0x38, 12, 2340}, Case{0xA0, 0, 16},
        Case{0xE0, 0, 16}, Case{0xF0, 0, 2064}, Case{0x40, 0, 0}, Case{0x00, 0, 0}}) {
    SCOPED_TRACE(int{c.main});
    const Request& r = ReadCd(16, 1, kAnyType, c.main);
    ASSERT_EQ(Outcome(r), Sense{});
    ASSERT_EQ(r.Transferred(), c.size);
    EXPECT_EQ(Slice(r, 0, c.size), Bytes(raw.begin() + static_cast<std::ptrdiff_t>(c.from),
                                         raw.begin() + static_cast<std::ptrdiff_t>(c.from + c.size)));
  }
  // A sync without its header, or EDC/ECC with headers but no user data, is no selection MMC allows.
  for (const std::uint8_t main : std::initializer_list<std::uint8_t>{0x80, 0x90, 0xC0, 0xD8, 0x28, 0x68}) {
    SCOPED_TRACE(int{main});
    EXPECT_EQ(Outcome(ReadCd(16, 1, kAnyType, main)), sense::kInvalidFieldInCdb);
  }
}

TEST_F(ReadCdTest, AudioSectorsAreAllUserData) {
  for (const std::uint8_t main : {kAll, kUserData, std::uint8_t{0x30}}) {
    const Request& r = ReadCd(kTrack2, 2, kCdda, main);
    ASSERT_EQ(Outcome(r), Sense{});
    ASSERT_EQ(r.Transferred(), 2 * kSectorSize);
    EXPECT_EQ(Slice(r, 0, kSectorSize), Counting(kTrack2));
    EXPECT_EQ(Slice(r, kSectorSize, kSectorSize), Counting(kTrack2 + 1));
  }
  EXPECT_EQ(ReadCd(kTrack2, 2, kCdda, 0x00).Transferred(), 0U);
}

TEST_F(ReadCdTest, TransferCrossingFromDataIntoAudio) {
  // Any type, user data only: two Mode 1 records of 2048, then two audio records of 2352.
  const Request& user = ReadCd(298, 4, kAnyType, kUserData);
  ASSERT_EQ(Outcome(user), Sense{});
  ASSERT_EQ(user.Transferred(), 2 * 2048 + 2 * kSectorSize);
  EXPECT_EQ(Slice(user, 2048, 4), (Bytes{0x00, 0x00, 0x01, 0x2B}));  // LBA 299
  EXPECT_EQ(Slice(user, 4096, kSectorSize), Sector(kTrack2Pause));
  // Asking for Mode 1 stops at the first audio sector, after moving the two before it.
  const Request& typed = ReadCd(298, 4, kMode1, kAll);
  EXPECT_EQ(Outcome(typed), sense::kIllegalModeForTrack);
  EXPECT_EQ(typed.Transferred(), 2 * kSectorSize);
  EXPECT_EQ(Slice(typed, kSectorSize, kSectorSize), Sector(299));
}

TEST_F(ReadCdTest, ExpectedSectorTypeMustMatch) {
  struct Case {
    std::int32_t lba;
    std::uint8_t type;
    Sense sense;
  };
  for (const Case& c :
       {Case{0, kMode1, {}}, Case{0, kCdda, sense::kIllegalModeForTrack}, Case{0, kForm1, sense::kIllegalModeForTrack},
        Case{0, 3, sense::kIllegalModeForTrack}, Case{kTrack2, kMode1, sense::kIllegalModeForTrack},
        Case{kTrack2, kCdda, {}}, Case{kTrack2, 6, sense::kInvalidFieldInCdb}}) {
    SCOPED_TRACE(testing::Message() << c.lba << " type " << int{c.type});
    EXPECT_EQ(Outcome(ReadCd(c.lba, 1, c.type, kAll)), c.sense);
  }
}

TEST_F(ReadCdTest, SubChannelForms) {
  // Raw P-W: the disc's 96 interleaved bytes after the sector.
  const Request& raw = ReadCd(kTrack2 + 10, 1, kAnyType, kAll, 1);
  ASSERT_EQ(raw.Transferred(), kRecordWithSubSize);
  EXPECT_EQ(Slice(raw, kSectorSize, kSubchannelSize), SubchannelOf(*disc_, kTrack2 + 10));

  // Formatted Q at LBA 500, 50 frames into track 2: CONTROL/ADR 01, track 02, index 01, relative
  // 00:00:50, zero, absolute 00:08:50 (BCD), CRC, three pad bytes, P clear.
  const Request& q = ReadCd(500, 1, kAnyType, kAll, 2);
  ASSERT_EQ(q.Transferred(), kRecordWithQSize);
  const Bytes formatted = Slice(q, kSectorSize, 16);
  EXPECT_EQ(Bytes(formatted.begin(), formatted.begin() + 10),
            (Bytes{0x01, 0x02, 0x01, 0x00, 0x00, 0x50, 0x00, 0x00, 0x08, 0x50}));
  std::array<std::uint8_t, 12> qChannel{};
  std::copy_n(formatted.begin(), 12, qChannel.begin());
  EXPECT_TRUE(QCrcValid(qChannel));
  EXPECT_EQ(Bytes(formatted.begin() + 12, formatted.end()), (Bytes{0, 0, 0, 0x00}));
  // In the pause before track 2 the P flag is set (bit 7 of byte 15) and the index is 0.
  const Request& pause = ReadCd(kTrack2Pause + 20, 1, kAnyType, kUserData, 2);
  ASSERT_EQ(pause.Transferred(), kRecordWithQSize);
  EXPECT_EQ(pause.buffer[kSectorSize + 2], 0x00);
  EXPECT_EQ(pause.buffer[kSectorSize + 15], 0x80);

  // R-W alone: the raw bytes with P and Q masked out.
  const Request& rw = ReadCd(kTrack2 + 10, 1, kAnyType, 0x00, 4);
  ASSERT_EQ(rw.Transferred(), kSubchannelSize);
  Bytes expected = SubchannelOf(*disc_, kTrack2 + 10);
  for (std::uint8_t& b : expected) b &= 0x3F;
  EXPECT_EQ(Slice(rw, 0, kSubchannelSize), expected);

  // C2 information between main channel and sub-channel: no errors in what was read.
  const Request& c2 = ReadCd(kTrack2, 1, kAnyType, kAll | 0x04, 2);
  ASSERT_EQ(c2.Transferred(), kSectorSize + 296 + 16);
  EXPECT_EQ(Slice(c2, kSectorSize, 296), Bytes(296, 0));
  const Request& qOnly = ReadCd(kTrack2, 1, kAnyType, 0x00, 2);
  EXPECT_EQ(Slice(c2, kSectorSize + 296, 16), Slice(qOnly, 0, 16));
}

TEST_F(ReadCdTest, RefusalsAndLimits) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> cdb;
    Sense sense;
    std::size_t transferred;
  };
  const std::vector<Case> cases{
      {"lead-out is beyond the readable range", ReadCdCdb(kLeadOut, 1, kAnyType, kAll), sense::kLbaOutOfRange, 0},
      {"range running into the lead-out", ReadCdCdb(kLeadOut - 1, 2, kAnyType, kAll), sense::kLbaOutOfRange, 0},
      {"negative LBA", ReadCdCdb(-1, 1, kAnyType, kAll), sense::kLbaOutOfRange, 0},
      {"transfer length 0 is no error", ReadCdCdb(kLeadOut + 5, 0, kAnyType, kAll), {}, 0},
      {"reserved sub-channel selection", ReadCdCdb(0, 1, kAnyType, kAll, 3), sense::kInvalidFieldInCdb, 0},
      {"reserved C2 selection", ReadCdCdb(0, 1, kAnyType, 0xFE), sense::kInvalidFieldInCdb, 0},
      {"READ CD-DA sub-code 4", ReadCddaCdb(kTrack2, 1, 4), sense::kInvalidFieldInCdb, 0},
      {"READ CD-DA of a data sector", ReadCddaCdb(0, 1, 0), sense::kIllegalModeForTrack, 0},
      // The answer never exceeds the host's buffer: 2 records fit in 5000 bytes, and a part of the third.
      {"host buffer shorter than the transfer", ReadCdCdb(kTrack2, 3, kAnyType, kAll), {}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Request& r = Run(c.cdb, 5000);
    EXPECT_EQ(Outcome(r), c.sense);
    EXPECT_EQ(r.Transferred(), c.transferred);
  }
  Drive().OpenTray();
  EXPECT_EQ(Outcome(ReadCd(0, 1, kAnyType, kAll)), sense::kNoMediumTrayOpen);
}

TEST_F(ReadCdTest, ReadCddaSubCodes) {
  const Request& plain = Run(ReadCddaCdb(kTrack2, 2, 0), 2 * 2448);
  ASSERT_EQ(plain.Transferred(), 2 * kSectorSize);
  EXPECT_EQ(Slice(plain, kSectorSize, kSectorSize), Counting(kTrack2 + 1));

  const Request& withQ = Run(ReadCddaCdb(500, 1, 1), 2448);
  ASSERT_EQ(withQ.Transferred(), kRecordWithQSize);
  EXPECT_EQ(Slice(withQ, 0, kSectorSize), Counting(500));
  const Request& readCdQ = ReadCd(500, 1, kAnyType, kAll, 2);
  EXPECT_EQ(Slice(withQ, kSectorSize, 16), Slice(readCdQ, kSectorSize, 16));

  const Request& withPw = Run(ReadCddaCdb(500, 1, 2), 2448);
  ASSERT_EQ(withPw.Transferred(), kRecordWithSubSize);
  EXPECT_EQ(Slice(withPw, kSectorSize, kSubchannelSize), SubchannelOf(*disc_, 500));

  const Request& pwOnly = Run(ReadCddaCdb(500, 2, 3), 2448);
  ASSERT_EQ(pwOnly.Transferred(), 2 * kSubchannelSize);
  EXPECT_EQ(Slice(pwOnly, kSubchannelSize, kSubchannelSize), SubchannelOf(*disc_, 501));
}

TEST_F(ReadCdTest, SubChannelFormsTheProfileLacks) {
  VirtualDriveConfig c = DriveWith(disc_);
  c.profile.subchannel.rawPw = false;
  c.profile.subchannel.formattedQ = false;
  c.cddaCapabilities = kCapCddaCommands;  // no C2 pointers either
  Start({c});
  for (const auto& cdb :
       {ReadCdCdb(0, 1, kAnyType, kAll, 1), ReadCdCdb(0, 1, kAnyType, kAll, 2), ReadCdCdb(0, 1, kAnyType, kAll, 4),
        ReadCdCdb(0, 1, kAnyType, kAll | 0x02), ReadCddaCdb(kTrack2, 1, 1), ReadCddaCdb(kTrack2, 1, 2)}) {
    SCOPED_TRACE(int{cdb[10]});
    EXPECT_EQ(Outcome(Run(cdb, 2448)), sense::kInvalidFieldInCdb);
  }
  EXPECT_EQ(Outcome(Run(ReadCddaCdb(kTrack2, 1, 0), 2448)), Sense{});
}

}  // namespace
}  // namespace ferrolite::emu::test
