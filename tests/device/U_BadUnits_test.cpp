#include "device/U_BadUnits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/RegFile.h"
#include "support/TempConfigDir.h"

namespace ferrolite {
namespace {

using test::TempConfigDir;

class BadUnitsTest : public ::testing::Test {
 protected:
  // The mark of a value name as it is on disk now (a fresh read of the file), or nothing.
  std::optional<std::uint32_t> MarkOnDisk(const std::string& name) const {
    const std::string text = TempConfigDir::Read(dir_.File("HKEY_LOCAL_MACHINE"));
    const auto file = platform::RegFile::Parse("HKEY_LOCAL_MACHINE", text);
    const platform::RegValue* value = file.FindValue(TBadUnits::kDefaultKey, name);
    if (value == nullptr || value->type != platform::kRegDword || value->data.size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(value->data[0]) | (static_cast<std::uint32_t>(value->data[1]) << 8) |
           (static_cast<std::uint32_t>(value->data[2]) << 16) | (static_cast<std::uint32_t>(value->data[3]) << 24);
  }

  TempConfigDir dir_;
};

TEST(BadUnitsNames, ValueNamesAndWhichNamesAreAccepted) {
  EXPECT_EQ(TBadUnits::ValueName(0, 1, 0), "U000100");
  EXPECT_EQ(TBadUnits::ValueName(7, 15, 10), "U070F0A");

  struct Case {
    std::string_view name;
    bool accepted;
    int adapter, target, lun;
  };
  const Case cases[] = {
      {"U000100", true, 0, 1, 0},
      {"U070f0F", true, 7, 15, 15},
      {"U0G0100", true, 0, 1, 0},   // a pair that is not hex reads as 0
      {"U0001Z0", true, 0, 1, 0},
      {"U0A0100", false, 0, 0, 0},  // adapter 10
      {"U081000", false, 0, 0, 0},  // adapter 8
      {"U001000", false, 0, 0, 0},  // target 16
      {"U000010", false, 0, 0, 0},  // unit 16
      {"U00010", false, 0, 0, 0},   // 6 characters
      {"U0001000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto unit = TBadUnits::ParseValueName(c.name);
    ASSERT_EQ(unit.has_value(), c.accepted) << c.name;
    if (!unit) continue;
    EXPECT_EQ(unit->Adapter, c.adapter) << c.name;
    EXPECT_EQ(unit->Target, c.target) << c.name;
    EXPECT_EQ(unit->Lun, c.lun) << c.name;
  }
}

TEST_F(BadUnitsTest, EveryMarkIsOnDiskWhenTheCallReturns) {
  TBadUnits guard;
  ASSERT_TRUE(guard.MarkProbing(0, 1, 0));
  EXPECT_EQ(MarkOnDisk("U000100"), 1u);  // a crash now leaves the mark
  ASSERT_TRUE(guard.MarkDone(0, 1, 0));
  EXPECT_EQ(MarkOnDisk("U000100"), 0u);
  ASSERT_TRUE(guard.MarkProbing(0, 2, 0));
  EXPECT_EQ(MarkOnDisk("U000100"), 0u);
  EXPECT_EQ(MarkOnDisk("U000200"), 1u);

  EXPECT_TRUE(guard.MarkDone(3, 3, 0));  // never probed: nothing to write
  EXPECT_EQ(guard.FindEntry(3, 3, 0), nullptr);
  EXPECT_EQ(MarkOnDisk("U030300"), std::nullopt);

  EXPECT_TRUE(guard.IsBad(0, 2, 0));
  EXPECT_FALSE(guard.IsBad(0, 1, 0));
  EXPECT_FALSE(guard.HasCrashed());  // only a loaded mark tells of a crash
}

TEST_F(BadUnitsTest, AMarkLeftByACrashIsFoundUntilClearAll) {
  dir_.Write("HKEY_LOCAL_MACHINE",
             "REGEDIT4\n"
             "[HKEY_LOCAL_MACHINE\\Software\\QAR\\Ferrolite\\Defect]\n"
             "\"U000000\"=dword:00000000\n"
             "\"U000100\"=dword:00000001\n"
             "\"U0A0100\"=dword:00000001\n"
             "\"U00010\"=dword:00000001\n"
             "\"Note\"=\"hand-written\"\n");
  {
    TBadUnits guard;
    ASSERT_TRUE(guard.Load());
    EXPECT_TRUE(guard.HasCrashed());
    EXPECT_EQ(guard.Entries().size(), 2u);
    EXPECT_TRUE(guard.IsBad(0, 1, 0));
    EXPECT_FALSE(guard.IsBad(0, 0, 0));
    ASSERT_NE(guard.FindEntry(0, 0, 0), nullptr);
    EXPECT_EQ(guard.FindEntry(0, 0, 0)->State, 0u);
    // "Ignore": the scan skips 0:1 and probes the rest; the crash mark stays for the next start.
    ASSERT_TRUE(guard.MarkProbing(0, 2, 0));
    ASSERT_TRUE(guard.MarkDone(0, 2, 0));
  }
  {
    TBadUnits guard;
    ASSERT_TRUE(guard.Load());
    EXPECT_TRUE(guard.HasCrashed());
    // "Retry": every mark goes.
    EXPECT_TRUE(guard.ClearAll());
    EXPECT_FALSE(guard.HasCrashed());
    EXPECT_TRUE(guard.Entries().empty());
    EXPECT_EQ(MarkOnDisk("U000100"), std::nullopt);
  }
  TBadUnits fresh;
  EXPECT_FALSE(fresh.Load());  // no key any more
  EXPECT_FALSE(fresh.HasCrashed());
  EXPECT_FALSE(fresh.IsBad(0, 1, 0));
}

TEST_F(BadUnitsTest, SaveWritesEveryEntryUnderTheKeyGiven) {
  TBadUnits guard;
  guard.SetKey("Software\\Test\\Guard");
  ASSERT_TRUE(guard.MarkProbing(1, 4, 0));
  ASSERT_TRUE(guard.MarkProbing(1, 5, 0));
  ASSERT_TRUE(guard.ClearAll());
  ASSERT_TRUE(guard.MarkProbing(2, 0, 0));
  ASSERT_TRUE(guard.Save());

  TBadUnits reader;
  reader.SetKey("Software\\Test\\Guard");
  ASSERT_TRUE(reader.Load());
  ASSERT_EQ(reader.Entries().size(), 1u);
  EXPECT_TRUE(reader.IsBad(2, 0, 0));
  EXPECT_EQ(MarkOnDisk("U020000"), std::nullopt);  // not under the default key
}

TEST_F(BadUnitsTest, WithoutAWritableStoreTheScanStillRuns) {
  std::filesystem::create_directories(dir_.Root());
  std::ofstream(dir_.SettingsDir()) << "in the way";
  TBadUnits guard;
  EXPECT_FALSE(guard.Load());
  EXPECT_FALSE(guard.HasCrashed());
  EXPECT_FALSE(guard.MarkProbing(0, 1, 0));
  EXPECT_TRUE(guard.IsBad(0, 1, 0));  // the list still knows the probe is running
  EXPECT_FALSE(guard.MarkDone(0, 1, 0));
  EXPECT_FALSE(guard.IsBad(0, 1, 0));
  EXPECT_FALSE(guard.Save());
  EXPECT_FALSE(guard.ClearAll());
}

}  // namespace
}  // namespace ferrolite
