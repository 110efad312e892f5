// The backends the programs run with, as the environment configures them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "emu/AspiBackends.h"
#include "support/TempConfigDir.h"

namespace ferrolite::emu {
namespace {

class DefaultBackends : public ::testing::Test {
 protected:
  void TearDown() override {
    UnloadAspi();
    ConfigureAspi({});
    unsetenv("FERROLITE_VIRTUAL_DRIVES");
  }
  // This machine has no SG units, so whatever adapters appear are virtual.
  void Load(const char* virtualDrives) {
    setenv("FERROLITE_VIRTUAL_DRIVES", virtualDrives, 1);
    UnloadAspi();
    ConfigureAspi(DefaultAspiSetup(platform::Platform{}));
    LoadAspi();
  }
};

TEST_F(DefaultBackends, NoDriveAndNoVirtualDriveMeansNoService) {
  Load("none");
  EXPECT_FALSE(AspiAvailable());
}

TEST_F(DefaultBackends, TheDemoDriveMakesTheServiceAvailable) {
  test::TempConfigDir config;
  Load((config.Root() / "missing-list.json").c_str());  // a list that cannot be read
  EXPECT_FALSE(AspiAvailable());
  const auto skipped = Aspi()->Skipped();
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped.back().device, "virtual drives");

  const auto list = config.Root() / "drives.json";
  std::ofstream(list) << R"({"drives": [{"source": "demo"}]})";
  Load(list.c_str());
  EXPECT_TRUE(AspiAvailable());
  EXPECT_EQ(AspiAdapterCount(), 1);
}

}  // namespace
}  // namespace ferrolite::emu
