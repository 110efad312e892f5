// The raw read commands, read back from a virtual drive: the sectors and sub-channel must be those
// of the addresses asked for, in the record form asked for.
#include <array>

#include "CdRomFixture.h"
#include "emu/DiscBuilder.h"
#include "engine/ECC.h"

namespace ferrolite::test {
namespace {

constexpr std::int32_t kDataLength = 400;

std::shared_ptr<const emu::Disc> DataAndAudioDisc() {
  emu::TrackSpec data;
  data.mode = emu::TrackMode::Mode1;
  data.length = kDataLength;
  emu::TrackSpec audio;
  audio.length = 300;
  audio.audio = emu::CountingPattern();
  return emu::DiscBuilder().AddTrack(data).AddTrack(audio).Build();
}

std::array<std::uint8_t, 3> BcdMsf(std::int32_t lba) {
  const std::int32_t f = lba + 150;
  return {ByteToBcd(static_cast<std::uint8_t>(f / 4500)), ByteToBcd(static_cast<std::uint8_t>(f / 75 % 60)),
          ByteToBcd(static_cast<std::uint8_t>(f % 75))};
}

// The absolute time that the record's sub-channel gives, in BCD.
std::array<std::uint8_t, 3> SubchannelMsf(std::span<const std::uint8_t> record, std::uint8_t subMode) {
  std::array<std::uint8_t, 96> channels{};
  const std::uint8_t* q = record.data() + 2352;
  if (subMode == 1) {
    UnpackSubchannel(record.subspan(2352).first<96>(), channels);
    q = channels.data() + 12;
  }
  return {q[7], q[8], q[9]};
}

TEST_F(CdRomTest, EachReadCommandReadsTheSectorsAskedFor) {
  Start({MmcDrive(DataAndAudioDisc())});
  Select();
  const std::int32_t audioLba = kDataLength + 10;
  struct Case {
    const char* name;
    TReadCommand command;
    std::int32_t lba;
    std::uint8_t subMode;
    std::uint32_t record;
    bool modeSelect;  // the raw block length must be set first
    bool ok;
  };
  const Case cases[] = {
      {"READ CD data", TReadCommand::ReadCd, 16, 0, 2352, false, true},
      {"READ CD audio, raw P-W", TReadCommand::ReadCd, audioLba, 1, 2448, false, true},
      {"READ CD audio, formatted Q", TReadCommand::ReadCd, audioLba, 2, 2368, false, true},
      {"READ CD as audio", TReadCommand::ReadCdAsAudio, audioLba, 0, 2352, false, true},
      {"READ CD as audio on data", TReadCommand::ReadCdAsAudio, 16, 0, 2352, false, false},
      {"READ CD-DA", TReadCommand::ReadCdda, audioLba, 0, 2352, false, true},
      {"READ CD-DA, raw P-W", TReadCommand::ReadCdda, audioLba, 1, 2448, false, true},
      {"READ CD-DA, formatted Q", TReadCommand::ReadCdda, audioLba, 2, 2368, false, true},
      {"READ(6)", TReadCommand::Read6, 16, 0, 2352, true, true},
      {"READ(10)", TReadCommand::Read10, 16, 0, 2352, true, true},
      {"READ(12)", TReadCommand::Read12, 16, 0, 2352, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.modeSelect) {
      ASSERT_TRUE(cdrom_->SelectBlockLength(0, c.record, 1));
      EXPECT_EQ(cdrom_->BlockLength(), static_cast<std::int32_t>(c.record));
    }
    std::vector<std::uint8_t> buffer(2 * c.record);
    SrbExec& srb = cdrom_->CommandBlock();
    ASSERT_EQ(cdrom_->ReadSectors(srb, c.command, c.lba, 2, c.subMode, c.record, buffer), c.ok);
    if (!c.ok) continue;
    for (std::int32_t k = 0; k < 2; ++k) {
      const auto record = std::span<const std::uint8_t>(buffer).subspan(static_cast<std::size_t>(k) * c.record, c.record);
      const std::int32_t lba = c.lba + k;
      if (lba < kDataLength) {
        EXPECT_EQ((std::array{record[12], record[13], record[14], record[15]}),
                  (std::array<std::uint8_t, 4>{BcdMsf(lba)[0], BcdMsf(lba)[1], BcdMsf(lba)[2], 1}))
            << "the header of sector " << lba;
      } else {
        EXPECT_EQ(LoadLE16(record.first<2>()), static_cast<std::uint16_t>(lba * 1176)) << "the samples of " << lba;
      }
      if (c.subMode != 0) {
        EXPECT_EQ(SubchannelMsf(record, c.subMode), BcdMsf(lba)) << "the sub-channel of " << lba;
      }
    }
  }
}

TEST_F(CdRomTest, AReadThatCannotBeSentIsNotSent) {
  Start({MmcDrive(DataAndAudioDisc())});
  Select();
  std::vector<std::uint8_t> buffer(2352);
  const std::size_t sent = log_->seen.size();
  SrbExec& srb = cdrom_->CommandBlock();
  EXPECT_FALSE(cdrom_->ReadSectors(srb, TReadCommand::ReadCd, 0, 2, 0, 2352, buffer)) << "two records, room for one";
  EXPECT_FALSE(cdrom_->ReadSectors(srb, TReadCommand::Read6, 0x200000, 1, 0, 2352, buffer)) << "21 address bits";
  EXPECT_FALSE(cdrom_->ReadSectors(srb, TReadCommand::Read6, -1, 1, 0, 2352, buffer));
  EXPECT_FALSE(cdrom_->ReadSectors(srb, TReadCommand::ReadCd, 0, 1, 3, 2352, buffer)) << "no such sub-channel form";
  EXPECT_EQ(log_->seen.size(), sent);
}

}  // namespace
}  // namespace ferrolite::test
