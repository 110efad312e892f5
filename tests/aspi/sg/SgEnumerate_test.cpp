#include "aspi/sg/SgEnumerate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "FakeSgSystem.h"
#include "platform/VirtualClock.h"

namespace ferrolite::platform {
namespace {

std::vector<std::string> Devices(const SgAdapter& adapter) {
  std::vector<std::string> devices;
  for (const SgUnit& unit : adapter.units) devices.push_back(unit.device);
  return devices;
}

TEST(SgEnumerateTest, CdRomHostsBecomeAdaptersInHostOrder) {
  VirtualClock clock;
  test::FakeSgSystem system(clock);
  system.AddSgNode(0, "0\n", "0:0:0:0");  // a disk: not ours
  system.AddSgNode(1, "5\n", "7:0:0:0");
  system.AddSgNode(2, "5\n", "3:0:1:0");
  system.AddSgNode(3, "5\n", "3:0:0:0");
  system.AddSgNode(4, "5\n", "3:0:x:0");
  system.AddSgNode(5, "5\n", "5:0:0:0");
  system.AddSgNode(6, "5\n", "6:0:0:0");
  system.AddSgNode(10, "5\n", "3:0:0:1");
  system.FailOpen("/dev/sg5", EACCES);
  system.SetGroup("/dev/sg5", 24, "cdrom");
  system.FailOpen("/dev/sg6", ENXIO);
  system.AddFile("/sys/class/scsi_host/host3/proc_name", "ahci\n");
  {
    const SgEnumeration found = EnumerateSgUnits(system);

    ASSERT_EQ(found.adapters.size(), 2U);
    EXPECT_EQ(found.adapters[0].host, 3U);
    EXPECT_EQ(found.adapters[0].procName, "ahci");
    EXPECT_EQ(Devices(found.adapters[0]), (std::vector<std::string>{"/dev/sg3", "/dev/sg10", "/dev/sg2"}));
    EXPECT_EQ(found.adapters[0].units[1].target, 0);
    EXPECT_EQ(found.adapters[0].units[1].lun, 1);
    EXPECT_EQ(found.adapters[0].units[2].target, 1);
    EXPECT_EQ(found.adapters[1].host, 7U);
    EXPECT_EQ(Devices(found.adapters[1]), (std::vector<std::string>{"/dev/sg1"}));

    ASSERT_EQ(found.skipped.size(), 3U);
    EXPECT_EQ(found.skipped[0].device, "/dev/sg4");
    EXPECT_EQ(found.skipped[0].reason, "unrecognised SCSI address");
    EXPECT_EQ(found.skipped[1].device, "/dev/sg5");
    EXPECT_EQ(found.skipped[1].reason, "permission denied (group cdrom may open it)");
    EXPECT_EQ(found.skipped[2].device, "/dev/sg6");
    EXPECT_EQ(found.skipped[2].reason, std::generic_category().message(ENXIO));

    // Nodes of other device types, and units that cannot be addressed, are never opened.
    for (const std::string& device : system.OpenAttempts()) {
      EXPECT_NE(device, "/dev/sg0");
      EXPECT_NE(device, "/dev/sg4");
    }
    EXPECT_EQ(system.OpenFds(), 4U);
  }
  EXPECT_EQ(system.OpenFds(), 0U);
  EXPECT_EQ(system.BadCloses(), 0U);
}

TEST(SgEnumerateTest, EachChannelOfAHostIsAnAdapterOfItsOwn) {
  VirtualClock clock;
  test::FakeSgSystem system(clock);
  system.AddSgNode(0, "5\n", "2:1:0:0");
  system.AddSgNode(1, "5\n", "2:0:0:0");
  const SgEnumeration found = EnumerateSgUnits(system);
  ASSERT_EQ(found.adapters.size(), 2U);
  EXPECT_EQ(Devices(found.adapters[0]), (std::vector<std::string>{"/dev/sg1"}));
  EXPECT_EQ(Devices(found.adapters[1]), (std::vector<std::string>{"/dev/sg0"}));
  EXPECT_EQ(found.adapters[1].channel, 1U);
}

TEST(SgEnumerateTest, UnusableNodesAreSkippedWithAReason) {
  VirtualClock clock;
  test::FakeSgSystem system(clock);
  system.AddSgNode(0, "5\n", "1:0:255:0");  // target beyond what the inquiry can count
  system.AddSgNode(1, "5\n", "1:0:0:0");
  system.AddSgNode(2, "5\n", "1:0:0:0");  // same address twice
  system.AddSgNode(3, "5\n", "1:0:1:0");
  system.FailOpen("/dev/sg3", EACCES);                               // group unknown
  system.AddFile("/sys/class/scsi_generic/sg4/device/type", "5\n");  // no device link
  const SgEnumeration found = EnumerateSgUnits(system);
  ASSERT_EQ(found.adapters.size(), 1U);
  EXPECT_EQ(Devices(found.adapters[0]), (std::vector<std::string>{"/dev/sg1"}));
  ASSERT_EQ(found.skipped.size(), 4U);
  EXPECT_EQ(found.skipped[0].reason, "SCSI address out of range");
  EXPECT_EQ(found.skipped[1].reason, "same SCSI address as /dev/sg1");
  EXPECT_EQ(found.skipped[2].reason, "permission denied");
  EXPECT_EQ(found.skipped[3].reason, "unrecognised SCSI address");
}

// Without the class there is no unit to skip, yet the user must learn why no drive shows up.
TEST(SgEnumerateTest, AMissingScsiGenericClassIsSkippedAsTheMissingModule) {
  VirtualClock clock;
  test::FakeSgSystem system(clock);
  const SgEnumeration found = EnumerateSgUnits(system);
  EXPECT_TRUE(found.adapters.empty());
  ASSERT_EQ(found.skipped.size(), 1U);
  EXPECT_EQ(found.skipped[0].device, "/sys/class/scsi_generic");
  EXPECT_NE(found.skipped[0].reason.find("sg module"), std::string::npos) << found.skipped[0].reason;
}

}  // namespace
}  // namespace ferrolite::platform
