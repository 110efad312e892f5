// READ(6), READ(10) and READ(12) in the block length and density that MODE SELECT chose.
#include "ReadFixture.h"

namespace ferrolite::emu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReadBlocksTest : public EmuTest {
 protected:
  void SetUp() override {
    disc_ = ThreeTrackDisc();
    Start({DriveWith(disc_)});
  }
  Sense SelectBlocks(std::uint8_t density, std::uint32_t length) {
    return Outcome(RunOut(kModeSelect6Descriptor, BlockDescriptorList(density, length)));
  }

  std::shared_ptr<const Disc> disc_;
};

TEST_F(ReadBlocksTest, UserDataInEachCdbSize) {
  const std::vector<std::vector<std::uint8_t>> cdbs{
      {0x08, 0x00, 0x00, 0x10, 0x02, 0x00}, Read10Cdb(16, 2), {0xA8, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x02, 0, 0}};
  for (const auto& cdb : cdbs) {
    SCOPED_TRACE(int{cdb[0]});
    const Request& r = Run(cdb, 2 * 2048);
    ASSERT_EQ(Outcome(r), Sense{});
    ASSERT_EQ(r.Transferred(), 2U * 2048);
    const Bytes sector17 = SectorOf(*disc_, 17);
    EXPECT_EQ(Slice(r, 2048, 2048), Bytes(sector17.begin() + 16, sector17.begin() + 16 + 2048));
  }
  // READ(6) with a transfer length of 0 reads 256 blocks.
  EXPECT_EQ(Run({0x08, 0, 0, 0, 0, 0}, 256 * 2048).Transferred(), 256U * 2048);
}

TEST_F(ReadBlocksTest, AudioHasNoUserDataBlocks) {
  EXPECT_EQ(Outcome(Run(Read10Cdb(kTrack2, 1), 2048)), sense::kIllegalModeForTrack);
  const Request& crossing = Run(Read10Cdb(298, 4), 4 * 2048);
  EXPECT_EQ(Outcome(crossing), sense::kIllegalModeForTrack);
  EXPECT_EQ(crossing.Transferred(), 2U * 2048);
  // Mode 2 user data is no Mode 1 block either.
  ASSERT_EQ(SelectBlocks(0, 2336), Sense{});
  EXPECT_EQ(Outcome(Run(Read10Cdb(16, 1), 2336)), sense::kIllegalModeForTrack);
}

TEST_F(ReadBlocksTest, RawBlockLengthsAfterModeSelect) {
  ASSERT_EQ(SelectBlocks(0, 2352), Sense{});
  const Request& raw = Run(Read10Cdb(16, 1), kSectorSize);
  EXPECT_EQ(Slice(raw, 0, kSectorSize), SectorOf(*disc_, 16));
  // An MMC drive reads audio at any density once the block is raw.
  const Request& audio = Run(Read10Cdb(kTrack2, 1), kSectorSize);
  EXPECT_EQ(Slice(audio, 0, kSectorSize), Counting(kTrack2));

  ASSERT_EQ(SelectBlocks(0x04, 2448), Sense{});
  const Request& withPw = Run(Read10Cdb(kTrack2, 2), 2 * kRecordWithSubSize);
  ASSERT_EQ(withPw.Transferred(), 2 * kRecordWithSubSize);
  EXPECT_EQ(Slice(withPw, kRecordWithSubSize, kSectorSize), Counting(kTrack2 + 1));
  EXPECT_EQ(Slice(withPw, kRecordWithSubSize + kSectorSize, kSubchannelSize), SubchannelOf(*disc_, kTrack2 + 1));

  ASSERT_EQ(SelectBlocks(0x04, 2368), Sense{});
  const Request& withQ = Run(Read10Cdb(16, 1), kRecordWithQSize);
  ASSERT_EQ(withQ.Transferred(), kRecordWithQSize);
  EXPECT_EQ(Slice(withQ, 0, kSectorSize), SectorOf(*disc_, 16));
  // Formatted Q of LBA 16 in data track 1: CONTROL 4, ADR 1, track 01, index 01, 00:00:16, 00:02:16.
  EXPECT_EQ(Slice(withQ, kSectorSize, 10), (Bytes{0x41, 0x01, 0x01, 0x00, 0x00, 0x16, 0x00, 0x00, 0x02, 0x16}));
}

TEST_F(ReadBlocksTest, RefusedFieldsAndLengths) {
  std::vector<std::uint8_t> relative = Read10Cdb(16, 1);
  relative[1] = 0x01;
  EXPECT_EQ(Outcome(Run(relative, 2048)), sense::kInvalidFieldInCdb);
  EXPECT_EQ(Outcome(Run(Read10Cdb(kLeadOut, 1), 2048)), sense::kLbaOutOfRange);
  EXPECT_EQ(Outcome(Run(Read10Cdb(kLeadOut, 0), 2048)), Sense{});

  VirtualDriveConfig noSub = DriveWith(disc_);
  noSub.profile.subchannel = {false, false, 0};
  Start({noSub});
  EXPECT_EQ(SelectBlocks(0, 2448), sense::kParameterValueInvalid);
  EXPECT_EQ(SelectBlocks(0, 2368), sense::kParameterValueInvalid);
  EXPECT_EQ(SelectBlocks(0, 2352), Sense{});
}

}  // namespace
}  // namespace ferrolite::emu::test
