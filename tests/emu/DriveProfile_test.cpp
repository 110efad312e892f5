// Drive models differ: sub-channel and read offsets, how data sectors answer audio commands, the
// SCSI-2 drives' command set, and how the read speed is set and reported.
#include "ReadFixture.h"
#include "emu/DriveProfiles.h"

namespace ferrolite::emu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(const Bytes& head, std::size_t from, const Bytes& tail, std::size_t to) {
  Bytes out(head.begin() + static_cast<std::ptrdiff_t>(from), head.end());
  out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(to));
  return out;
}

Bytes Scrambled(const Disc& disc, std::int32_t lba) {
  Bytes s = SectorOf(disc, lba);
  ScrambleSector(std::span<std::uint8_t, kSectorSize>(s));
  return s;
}

class DriveProfileTest : public EmuTest {
 protected:
  VirtualDriveConfig Profiled(const std::function<void(DriveProfile&)>& change) {
    VirtualDriveConfig c = DriveWith(disc_);
    change(c.profile);
    return c;
  }
  // The current read speed of page 2Ah (bytes 14-15 of the page).
  std::uint16_t ReportedSpeed() {
    const Request& r = Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255);
    return static_cast<std::uint16_t>((r.buffer[4 + 14] << 8) | r.buffer[4 + 15]);
  }

  std::shared_ptr<const Disc> disc_ = ThreeTrackDisc();
};

TEST_F(DriveProfileTest, SubchannelQOffsetShiftsTheAddress) {
  Start({Profiled([](DriveProfile& p) { p.subchannel.qOffset = 1; }),
         Profiled([](DriveProfile& p) { p.subchannel.qOffset = -2; })});
  // LBA 500 carries the Q of 501: absolute time 00:08:51.
  const Request& q = Run(ReadCdCdb(500, 1, 0, 0x00, 2), 16);
  EXPECT_EQ(Slice(q, 7, 3), (Bytes{0x00, 0x08, 0x51}));
  const Request& raw = Run(ReadCddaCdb(500, 1, 3), 96);
  EXPECT_EQ(Slice(raw, 0, kSubchannelSize), SubchannelOf(*disc_, 501));
  const Request& behind = Run(ReadCdCdb(500, 1, 0, 0x00, 2), 16, 1);
  EXPECT_EQ(Slice(behind, 7, 3), (Bytes{0x00, 0x08, 0x48}));
  // Before the first sector there is no sub-channel to shift to: the sector's own comes back.
  const Request& first = Run(ReadCdCdb(0, 1, 0, 0x00, 1), 96, 1);
  EXPECT_EQ(Slice(first, 0, kSubchannelSize), SubchannelOf(*disc_, 0));
}

TEST_F(DriveProfileTest, ReadOffsetShiftsAudioAcrossTrackBoundaries) {
  constexpr std::int32_t kOffset = 100;
  Start({Profiled([](DriveProfile& p) { p.readOffsetBytes = kOffset; }),
         Profiled([](DriveProfile& p) { p.readOffsetBytes = -kOffset; })});
  // The last sector of track 2 ends with the first bytes of track 3's pause.
  const Bytes later = Join(Counting(kTrack3Pause - 1), kOffset, SectorOf(*disc_, kTrack3Pause), kOffset);
  EXPECT_EQ(Slice(Run(ReadCdCdb(kTrack3Pause - 1, 1, 1, 0x10), kSectorSize), 0, kSectorSize), later);
  EXPECT_EQ(Slice(Run(ReadCddaCdb(kTrack3Pause - 1, 1, 0), kSectorSize), 0, kSectorSize), later);
  ASSERT_EQ(Outcome(RunOut(kModeSelect6Descriptor, BlockDescriptorList(0, 2352))), Sense{});
  EXPECT_EQ(Slice(Run(Read10Cdb(kTrack3Pause - 1, 1), kSectorSize), 0, kSectorSize), later);
  // A negative offset reaches back: track 3's first sector starts with the end of its pause.
  const Request& earlier = Run(ReadCdCdb(kTrack3, 1, 1, 0x10), kSectorSize, 1);
  EXPECT_EQ(Slice(earlier, 0, kSectorSize),
            Join(SectorOf(*disc_, kTrack3 - 1), kSectorSize - kOffset, Counting(kTrack3), kSectorSize - kOffset));
  // Data read as data knows no offset.
  EXPECT_EQ(Slice(Run(ReadCdCdb(16, 1, 0, 0xF8), kSectorSize), 0, kSectorSize), SectorOf(*disc_, 16));
}

TEST_F(DriveProfileTest, DataSectorsReadAsAudioComeScrambledAndShifted) {
  constexpr std::int32_t kOffset = 588;
  Start({Profiled([](DriveProfile& p) {
    p.dataAsAudio = DataAsAudio::Scrambled;
    p.readOffsetBytes = kOffset;
  })});
  const Bytes expected = Join(Scrambled(*disc_, 100), kOffset, Scrambled(*disc_, 101), kOffset);
  const Request& cd = Run(ReadCdCdb(100, 1, 1, 0xF8), kSectorSize);
  ASSERT_EQ(Outcome(cd), Sense{});
  EXPECT_EQ(Slice(cd, 0, kSectorSize), expected);
  EXPECT_EQ(Slice(Run(ReadCddaCdb(100, 1, 0), kSectorSize), 0, kSectorSize), expected);
  // The last data sector runs on into the audio pause as it lies on the disc.
  EXPECT_EQ(Slice(Run(ReadCddaCdb(299, 1, 0), kSectorSize), 0, kSectorSize),
            Join(Scrambled(*disc_, 299), kOffset, SectorOf(*disc_, kTrack2Pause), kOffset));
}

TEST_F(DriveProfileTest, Scsi2DriveReadsAudioOnlyWithDensity82h) {
  VirtualDriveConfig scsi2 = DriveWith(disc_, *PresetDrive("scsi2"));
  VirtualDriveConfig teac = DriveWith(disc_, *PresetDrive("teac-cdr55s"));
  Start({scsi2, teac});
  for (const auto& cdb : {ReadCdCdb(0, 1, 0, 0xF8), ReadCddaCdb(kTrack2, 1, 0),
                          std::vector<std::uint8_t>{0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
                          std::vector<std::uint8_t>{0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
                          std::vector<std::uint8_t>{0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xFF, 0}}) {
    SCOPED_TRACE(int{cdb[0]});
    EXPECT_EQ(Outcome(Run(cdb, kSectorSize)), sense::kInvalidOpcode);
  }
  ASSERT_EQ(Outcome(RunOut(kModeSelect6Descriptor, BlockDescriptorList(0x00, 2352))), Sense{});
  EXPECT_EQ(Outcome(Run(Read10Cdb(kTrack2, 1), kSectorSize)), sense::kIllegalModeForTrack);
  EXPECT_EQ(Slice(Run(Read10Cdb(16, 1), kSectorSize), 0, kSectorSize), SectorOf(*disc_, 16));
  ASSERT_EQ(Outcome(RunOut(kModeSelect6Descriptor, BlockDescriptorList(0x82, 2352))), Sense{});
  EXPECT_EQ(Slice(Run(Read10Cdb(kTrack2, 1), kSectorSize), 0, kSectorSize), Counting(kTrack2));
  EXPECT_EQ(Outcome(Run(Read10Cdb(16, 1), kSectorSize)), sense::kIllegalModeForTrack) << "data in audio mode";

  // The TEAC answers MODE SENSE(10), though it knows no MODE SELECT(10).
  const Request& inquiry = Run({0x12, 0, 0, 0, 36, 0}, 36, 1);
  EXPECT_EQ(Slice(inquiry, 8, 24), Ascii("TEAC    CD-R55S         "));
  EXPECT_EQ(Outcome(Run({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 0xFF, 0}, 255, 1)), Sense{});
  Request& select10 = Submit({0x55, 0x10, 0, 0, 0, 0, 0, 0, 8, 0}, SRB_DIR_OUT, Bytes(8, 0), 1);
  ASSERT_TRUE(WaitDone(select10));
  EXPECT_EQ(Outcome(select10), sense::kInvalidOpcode);
}

TEST_F(DriveProfileTest, SetCdSpeedRoundsToWholeFactorsAndPage2AFollows) {
  Start({DriveWith(disc_)});
  EXPECT_EQ(ReportedSpeed(), 7056);
  struct Case {
    std::uint16_t asked;
    std::uint16_t set;
  };
  for (const Case& c : {Case{1411, 1411}, Case{1500, 1411}, Case{1000, 882}, Case{176, 176}, Case{0, 176},
                        Case{10000, 7056}, Case{353, 353}, Case{0xFFFF, 7056}}) {
    SCOPED_TRACE(c.asked);
    const Request& r = Run({0xBB, 0, static_cast<std::uint8_t>(c.asked >> 8), static_cast<std::uint8_t>(c.asked), 0xFF,
                            0xFF, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Outcome(r), Sense{});
    EXPECT_EQ(ReportedSpeed(), c.set);
  }
  EXPECT_EQ(Outcome(Run({0xBB, 0x02, 0x02, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0})), sense::kInvalidFieldInCdb);
  // A reset brings back the fastest speed.
  Run({0xBB, 0, 0x00, 0xB0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Reset(), SS_PENDING);
  ASSERT_EQ(resetDone_.Wait(Millis{1000}), platform::WaitResult::Signalled);
  EXPECT_EQ(ReportedSpeed(), 7056);
}

TEST_F(DriveProfileTest, VendorSpeedPageSetsTheSpeedAsAFactor) {
  Start({DriveWith(disc_, *PresetDrive("plextor-scsi")), DriveWith(disc_)});
  // As a host sends it: block descriptor of 2048 bytes, then page 31h with a speed code.
  const auto select = [this](std::uint8_t code, std::uint8_t target) {
    Bytes list{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0x31, 0x02, code, 0x07};
    Request& r = Submit({0x15, 0x10, 0, 0, 16, 0}, SRB_DIR_OUT, list, target);
    EXPECT_TRUE(WaitDone(r));
    return Outcome(r);
  };
  ASSERT_EQ(select(0x02, 0), Sense{});
  EXPECT_EQ(ReportedSpeed(), 706) << "code 2: 4x";
  const Request& page = Run({0x1A, 0x08, 0x31, 0, 0xFF, 0}, 255);
  EXPECT_EQ(Slice(page, 4, 4), (Bytes{0x31, 0x02, 0x02, 0x07}));
  ASSERT_EQ(select(0x00, 0), Sense{});
  EXPECT_EQ(ReportedSpeed(), 176) << "code 0: 1x";
  ASSERT_EQ(select(0xFF, 0), Sense{});
  EXPECT_EQ(ReportedSpeed(), 5645) << "FFh: the fastest";
  // A drive without the page refuses it.
  EXPECT_EQ(select(0x02, 1), sense::kInvalidFieldInParameterList);
}

}  // namespace
}  // namespace ferrolite::emu::test
