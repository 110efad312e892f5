// The drive scan's crash guard against a real crash: a probe that takes the process down leaves
// its mark on disk, and the next scan asks about it.
#include "CdRomFixture.h"
#include "device/U_BadUnits.h"
#include "support/TempConfigDir.h"

namespace ferrolite::test {
namespace {

class CrashGuard : public CdRomTest {
 protected:
  // Target 0 answers; target 1 takes the process down when asked who it is.
  void StartScan() {
    emu::VirtualDriveConfig crashing = MmcDrive(std::make_shared<emu::SizedMedium>(333000));
    crashing.faults.crashOn = std::uint8_t{0x12};  // INQUIRY
    Start({MmcDrive(std::make_shared<emu::SizedMedium>(333000)), crashing});
  }
  TempConfigDir config_;
};

TEST_F(CrashGuard, AProbeThatCrashesTheProcessIsMarkedAndAskedAboutNextTime) {
  // Forked without exec, so the child writes into this test's configuration folder; no threads run yet.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        StartScan();
        cdrom_->DeviceList();
      },
      "");

  // The child died inside the probe of 0:1; its mark survived on disk.
  TBadUnits marks;
  marks.Load();
  EXPECT_TRUE(marks.HasCrashed());
  EXPECT_TRUE(marks.IsBad(0, 1, 0));
  EXPECT_FALSE(marks.IsBad(0, 0, 0)) << "the probe before it finished";

  // The next start asks; Ignore skips the crashing unit and lists the other.
  prompt_.Push(platform::PromptAnswer::Ignore);
  StartScan();
  const auto& list = cdrom_->DeviceList();
  ASSERT_EQ(prompt_.Asked().size(), 1u);
  EXPECT_EQ(prompt_.Asked()[0].caption, "CD Unit Problem");
  EXPECT_EQ(list.size(), 1u);
  marks.Load();
  EXPECT_TRUE(marks.IsBad(0, 1, 0)) << "asked again at the next start";
}

}  // namespace
}  // namespace ferrolite::test
