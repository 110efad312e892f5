// The drive object's workers against the interface thread, in virtual time: a drive selected while
// the monitor runs, and speed settings changed while a run adapts the speed. Run under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "CopyFixture.h"
#include "support/TempConfigDir.h"
#include "util/Endian.h"

namespace ferrolite::test {
namespace {

using platform::Millis;

class SelectionTest : public ReaderTest {
 protected:
  TempConfigDir config_;  // the drive scan's crash guard keeps its marks here
};

TEST_F(SelectionTest, SelectingAnotherDriveWhileTheMonitorRunsReportsOnlyTheSelectedDrivesDisc) {
  const auto audio = emu::DiscBuilder().AddTrack(AudioTrack(0, 400)).AddTrack(AudioTrack(150, 300)).Build();
  const auto data = emu::DiscBuilder().AddTrack(DataTrackOf(emu::TrackMode::Mode1, 500)).Build();
  Start(DriveWith(audio), {DriveWith(data)});
  ASSERT_EQ(drive_->DeviceList().size(), 2u);
  const std::array<std::pair<std::int32_t, std::int32_t>, 2> tracks{{{0, 2}, {1, 0}}};  // data, audio per unit

  constexpr std::int64_t kTurns = 7;
  std::atomic<std::int64_t> turn{0};  // the unit selected is turn % 2
  std::mutex mutex;
  std::vector<std::pair<std::int64_t, TDiscReport>> reports;  // with the turn it came in
  drive_->SelectDevice(0);
  drive_->StartMonitor(1500, [&](TCdDrive& drive, const TDiscReport& r) {
    // The turn is counted before its selection: a report still of the unit selected before it
    // belongs to the turn before. The selected unit is stable while the monitor reports.
    std::int64_t at = turn.load();
    if (drive.CurrentDeviceIndex() != at % 2) --at;
    const std::lock_guard lock(mutex);
    reports.emplace_back(at, r);
  });
  while (turn < kTurns) {
    clock_.SleepFor(Millis(700));
    // The monitor is stopped for the selection, so nothing it reports afterwards is of the old unit.
    ++turn;
    drive_->SelectDevice(turn % 2);
    EXPECT_TRUE(drive_->MonitorRunning()) << "started again after the selection";
  }
  clock_.SleepFor(Millis(3100));
  drive_->StopMonitor();

  const std::lock_guard lock(mutex);
  std::vector<bool> reported(kTurns + 1, false);
  for (const auto& [at, report] : reports) {
    SCOPED_TRACE(at);
    const auto unit = static_cast<std::size_t>(at % 2);
    reported[static_cast<std::size_t>(at)] = true;
    EXPECT_TRUE(report.DiscPresent);
    EXPECT_EQ(report.DataTracks, tracks[unit].first);
    EXPECT_EQ(report.AudioTracks, tracks[unit].second);
  }
  EXPECT_EQ(reported, std::vector<bool>(kTurns + 1, true)) << "each selection's disc is read and reported";
  EXPECT_EQ(drive_->CurrentDeviceIndex(), 1);
}

class SpeedChangeTest : public CopyTest {};

TEST_F(SpeedChangeTest, LimitsChangedDuringARunAreTakenWholeByItsSpeedSteps) {
  // Unreadable audio that costs time: the run slows down on it while the user moves the limits.
  emu::VirtualDriveConfig config;
  emu::SectorFault bad = SectorFaultOf(emu::SectorFaultKind::Unreadable, 300, 340);
  bad.delay = Millis(40);
  config.faults.sectors = {bad};
  StartCopy(emu::DiscBuilder().AddTrack(AudioTrack(0, 900)).Build(), false, config);
  drive_->SetVarSpeed(true);
  drive_->SetMinSpeed(2);
  drive_->SetMaxSpeed(24);
  const std::size_t mark = log_->Cdbs(kOpSetCdSpeed).size();

  ASSERT_TRUE(drive_->StartExtraction(TocFile().string(), 0, 0, false));
  constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 3> kLimits{{{2, 24}, {4, 16}, {1, 8}}};
  std::size_t turns = 0;
  while (!drive_->WaitExtraction(Millis(20))) {
    const auto [low, high] = kLimits[turns++ % kLimits.size()];
    drive_->SetMinSpeed(low);
    drive_->SetMaxSpeed(high);
    drive_->SetVarSpeed(turns % 4 != 0);
  }
  EXPECT_GT(turns, 2u) << "the settings changed during the run";
  EXPECT_EQ(drive_->JobResume(), 0) << "the run ended well";

  // With adaptation on, every speed lies within the widest limits; off, the run asks the fastest.
  const auto all = log_->Cdbs(kOpSetCdSpeed);
  ASSERT_GT(all.size(), mark);
  for (std::size_t i = mark; i < all.size(); ++i) {
    const std::uint16_t kbps = LoadBE16(std::span(all[i]).subspan<2, 2>());
    if (kbps == 0xFFFF) continue;
    EXPECT_GE(kbps, SpeedFactorToKbps(1));
    EXPECT_LE(kbps, SpeedFactorToKbps(24));
  }
}

}  // namespace
}  // namespace ferrolite::test
