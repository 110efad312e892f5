// Readiness, tray, spindle and medium lock, driven by commands and by the user's hands, in
// virtual time.
#include "EmuFixture.h"

namespace ferrolite::emu::test {
namespace {

const std::vector<std::uint8_t> kEject{0x1B, 0x00, 0, 0, 0x02, 0};
const std::vector<std::uint8_t> kLoadImmediate{0x1B, 0x01, 0, 0, 0x03, 0};
const std::vector<std::uint8_t> kLoadAndWait{0x1B, 0x00, 0, 0, 0x03, 0};
const std::vector<std::uint8_t> kStartImmediate{0x1B, 0x01, 0, 0, 0x01, 0};
const std::vector<std::uint8_t> kStop{0x1B, 0x00, 0, 0, 0x00, 0};
const std::vector<std::uint8_t> kPrevent{0x1E, 0, 0, 0, 0x01, 0};
const std::vector<std::uint8_t> kAllow{0x1E, 0, 0, 0, 0x00, 0};

constexpr Millis kSpinUp{2000};

VirtualDriveConfig SlowSpinningDrive() {
  VirtualDriveConfig c = ReadyDrive();
  c.spinUpDelay = kSpinUp;
  return c;
}

class DriveMechanismTest : public EmuTest {};

TEST_F(DriveMechanismTest, TestUnitReadyFollowsTrayDiscAndSpinUp) {
  VirtualDriveConfig empty = SlowSpinningDrive();
  empty.medium = nullptr;
  Start({SlowSpinningDrive(), empty});
  // Power on with a disc: becoming ready until the spin-up has passed, to the millisecond.
  EXPECT_EQ(TestUnitReady(), sense::kBecomingReady);
  clock_.SleepFor(kSpinUp - Millis{1});
  EXPECT_EQ(TestUnitReady(), sense::kBecomingReady);
  clock_.SleepFor(Millis{1});
  EXPECT_EQ(TestUnitReady(), Sense{});

  // The empty drive at target 1, through the user's hands.
  const auto tur = [this] { return Outcome(Run({0x00, 0, 0, 0, 0, 0}, 0, 1)); };
  EXPECT_EQ(tur(), sense::kNoMediumTrayClosed);
  Drive(1).OpenTray();
  EXPECT_EQ(tur(), sense::kNoMediumTrayOpen);
  Drive(1).InsertMedium(std::make_shared<SizedMedium>(1000));
  EXPECT_EQ(tur(), sense::kNoMediumTrayOpen);
  Drive(1).CloseTray();
  EXPECT_EQ(tur(), sense::kBecomingReady);
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(tur(), Sense{});
  Drive(1).RemoveMedium();
  EXPECT_EQ(tur(), sense::kNoMediumTrayClosed);
}

TEST_F(DriveMechanismTest, EjectAndLoadMoveTheTray) {
  Start({SlowSpinningDrive()});
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(Outcome(Run(kEject)), Sense{});
  EXPECT_TRUE(Drive().TrayOpen());
  EXPECT_EQ(TestUnitReady(), sense::kNoMediumTrayOpen);
  EXPECT_EQ(Run({0x1A, 0x08, 0x01, 0, 0xFF, 0}, 255).buffer[1], 0x71) << "medium type: door open";
  // Start without loading cannot reach a disc on an open tray.
  EXPECT_EQ(Outcome(Run(kStartImmediate)), sense::kNoMediumTrayOpen);

  // IMMED set: good at once, the disc becomes ready later.
  EXPECT_EQ(Outcome(Run(kLoadImmediate)), Sense{});
  EXPECT_FALSE(Drive().TrayOpen());
  EXPECT_EQ(TestUnitReady(), sense::kBecomingReady);
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(TestUnitReady(), Sense{});

  // IMMED clear: the load ends only once the disc is ready.
  Run(kEject);
  const std::int64_t before = clock_.ElapsedMs();
  EXPECT_EQ(Outcome(Run(kLoadAndWait)), Sense{});
  EXPECT_EQ(clock_.ElapsedMs() - before, kSpinUp.count());
  EXPECT_EQ(TestUnitReady(), Sense{});
}

TEST_F(DriveMechanismTest, LoadingAnEmptyTrayClosesIt) {
  VirtualDriveConfig c = ReadyDrive();
  c.medium = nullptr;
  Start({c});
  Drive().OpenTray();
  EXPECT_EQ(Outcome(Run(kLoadAndWait)), Sense{});
  EXPECT_FALSE(Drive().TrayOpen());
  EXPECT_EQ(TestUnitReady(), sense::kNoMediumTrayClosed);
}

TEST_F(DriveMechanismTest, PreventedRemovalRefusesEjectButNotTheButton) {
  Start();
  EXPECT_EQ(Outcome(Run(kPrevent)), Sense{});
  EXPECT_TRUE(Drive().RemovalPrevented());
  EXPECT_EQ(Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255).buffer[4 + 6] & 0x02, 0x02) << "lock state";
  EXPECT_EQ(Outcome(Run(kEject)), sense::kRemovalPrevented);
  EXPECT_FALSE(Drive().TrayOpen());

  EXPECT_EQ(Outcome(Run(kAllow)), Sense{});
  EXPECT_EQ(Run({0x1A, 0x08, 0x2A, 0, 0xFF, 0}, 255).buffer[4 + 6] & 0x02, 0x00);
  EXPECT_EQ(Outcome(Run(kEject)), Sense{});
  EXPECT_TRUE(Drive().TrayOpen());

  // The user's button is the emergency release: a lock does not hold it.
  Run(kLoadImmediate);
  Run(kPrevent);
  Drive().OpenTray();
  EXPECT_TRUE(Drive().TrayOpen());
}

TEST_F(DriveMechanismTest, StoppedDiscIsReadyAndStartSpinsItUpAgain) {
  Start({SlowSpinningDrive()});
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(Outcome(Run(kStop)), Sense{});
  // Stopped is standby: the drive would spin up on the next access, so it reports ready.
  EXPECT_EQ(TestUnitReady(), Sense{});
  EXPECT_EQ(Outcome(Run(kStartImmediate)), Sense{});
  EXPECT_EQ(TestUnitReady(), sense::kBecomingReady);
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(TestUnitReady(), Sense{});
}

TEST_F(DriveMechanismTest, PowerConditions) {
  Start({SlowSpinningDrive()});
  clock_.SleepFor(kSpinUp);
  EXPECT_EQ(Outcome(Run({0x1B, 0x01, 0, 0, 0x30, 0})), Sense{});  // standby stops the disc
  EXPECT_EQ(Outcome(Run({0x1B, 0x01, 0, 0, 0x10, 0})), Sense{});  // active starts it
  EXPECT_EQ(TestUnitReady(), sense::kBecomingReady);
  EXPECT_EQ(Outcome(Run({0x1B, 0x01, 0, 0, 0x42, 0})), sense::kInvalidFieldInCdb);
  EXPECT_FALSE(Drive().TrayOpen()) << "LOEJ is ignored with a power condition";
}

}  // namespace
}  // namespace ferrolite::emu::test
