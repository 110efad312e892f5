// The speed adaptation of the read loops, as the speeds a drive is asked for.
#include <gtest/gtest.h>

#include "ReaderFixture.h"
#include "emu/DemoDisc.h"
#include "util/Endian.h"

namespace ferrolite::test {
namespace {

class SpeedTest : public ReaderTest {
 protected:
  void SetUp() override {
    Start(DriveWith(emu::MakeDemoDisc()));
    drive_->SetVarSpeed(true);
  }
  // Read speeds (kB/s) of the SET CD SPEED commands sent since `from` commands were counted.
  std::vector<std::uint16_t> AskedSince(std::size_t from) const {
    std::vector<std::uint16_t> out;
    const auto all = log_->Cdbs(kOpSetCdSpeed);
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(LoadBE16(std::span(all[i]).subspan<2, 2>()));
    return out;
  }
};

TEST_F(SpeedTest, MaximumIsBoundedByTheMaxFactor) {
  drive_->SetMinSpeed(4);
  drive_->SetMaxSpeed(16);
  drive_->SetReadSpeed(255);
  EXPECT_EQ(AskedSince(0), std::vector<std::uint16_t>{2822});  // 16 x 176.4
  EXPECT_EQ(drive_->SpeedFactor(), 16);
  EXPECT_TRUE(drive_->AtMaxSpeed());
}

TEST_F(SpeedTest, SpeedUpFromTwelveAsksSixteen) {
  drive_->SetMinSpeed(1);
  drive_->SetMaxSpeed(255);
  drive_->SetReadSpeed(12);
  const std::size_t mark = Count(kOpSetCdSpeed);
  drive_->SpeedUp();
  EXPECT_EQ(AskedSince(mark), std::vector<std::uint16_t>{2822});
  EXPECT_EQ(drive_->SpeedFactor(), 16);
}

TEST_F(SpeedTest, SlowDownStepsToTheMinimumAndStops) {
  drive_->SetMinSpeed(4);
  drive_->SetMaxSpeed(255);
  drive_->SetReadSpeed(24);
  const std::size_t mark = Count(kOpSetCdSpeed);
  for (int i = 0; i < 6; ++i) drive_->SlowDown();
  EXPECT_EQ(AskedSince(mark), (std::vector<std::uint16_t>{2822, 2117, 1411, 706}));
  EXPECT_TRUE(drive_->AtMinSpeed());
  EXPECT_EQ(drive_->SpeedFactor(), 4);
}

TEST_F(SpeedTest, NothingChangesWithoutSpeedAdaptation) {
  drive_->SetVarSpeed(false);
  drive_->SetReadSpeed(24);
  const std::size_t mark = Count(kOpSetCdSpeed);
  drive_->SpeedUp();
  drive_->SlowDown();
  EXPECT_TRUE(AskedSince(mark).empty());
}

}  // namespace
}  // namespace ferrolite::test
