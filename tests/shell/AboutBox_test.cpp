#include "shell/AboutBox.h"

#include <gtest/gtest.h>

#include <limits>

#include "FerroliteVersion.h"
#include "shell/MemoryStatus.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(MemoryStatus, LoadIsTheShareOfPhysicalMemoryInUse) {
  struct Case {
    const char* name;
    TMemoryFigures figures;
    int load;
  };
  const Case cases[] = {
      {"a quarter used", {16 * GiB, 12 * GiB, 0, 0}, 25},
      {"rounded down", {3 * GiB, 1 * GiB, 0, 0}, 66},
      {"all free", {8 * GiB, 8 * GiB, 0, 0}, 0},
      {"none free", {8 * GiB, 0, 0, 0}, 100},
      {"free above total", {1 * GiB, 2 * GiB, 0, 0}, 0},
      {"no total", {0, 0, 0, 0}, 0},
      {"beyond what a product holds", {~std::uint64_t{0}, ~std::uint64_t{0} / 2, 0, 0}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryLoadPercent(c.figures), c.load);
  }
}

TEST(MemoryStatus, EveryFigureIsFormattedAsAByteSize) {
  const TMemoryTexts texts = FormatMemoryFigures({16 * GiB, 6 * GiB + 512 * MiB, 2 * GiB, 1536 * MiB / 2});
  EXPECT_EQ(texts.totalPhysical, "16 Gb.");
  EXPECT_EQ(texts.freePhysical, "6.5 Gb.");
  EXPECT_EQ(texts.totalSwap, "2 Gb.");
  EXPECT_EQ(texts.freeSwap, "768 Mb.");
  EXPECT_EQ(texts.load, "59 %");
  // A size no signed count holds is shown as the largest one, not as a negative number.
  EXPECT_EQ(FormatMemoryFigures({~std::uint64_t{0}, 0, 0, 0}).totalPhysical,
            FormatByteSize(std::numeric_limits<std::int64_t>::max()));
}

TEST(MemoryStatus, MemAvailableIsReadFromItsOwnLineOnly) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   20000000 kB\n", 20000000ULL * 1024},
      {"MemAvailable: 7 kB", 7ULL * 1024},
      {"MemTotal: 5 kB\nXMemAvailable: 3 kB\n", std::nullopt},  // not the line's start
      {"MemAvailable: 12 MB\n", std::nullopt},                  // not the unit the kernel writes
      {"MemAvailable: kB\n", std::nullopt},
      {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},  // beyond 64 bits
      {"", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MemAvailableBytes(text), bytes);
  }
}

TEST(MemoryStatus, TheKernelGivesATotal) {
  const auto figures = ReadMemoryFigures();
  ASSERT_TRUE(figures.has_value());
  EXPECT_GT(figures->totalPhysical, 0U);
  EXPECT_LE(figures->freePhysical, figures->totalPhysical);
  EXPECT_LE(figures->freeSwap, figures->totalSwap);
}

TEST(AboutBoxTest, ShowsVersionAndRefreshesTheFiguresOnlyWhileShown) {
  TAboutBox box;
  int reads = 0;
  box.ReadFigures = [&reads]() -> std::optional<TMemoryFigures> {
    ++reads;
    return TMemoryFigures{4 * GiB, 1 * GiB, 2 * GiB, 2 * GiB};
  };
  EXPECT_EQ(box.ui.LbVersion->text(), kProgramVersion);
  EXPECT_FALSE(box.isModal());
  EXPECT_FALSE(box.RefreshTimer().isActive());

  box.show();
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(box.RefreshTimer().isActive());
  EXPECT_EQ(box.ui.LbPhysTotal->text(), "4 Gb.");
  EXPECT_EQ(box.ui.LbPhysFree->text(), "1 Gb.");
  EXPECT_EQ(box.ui.LbSwapTotal->text(), "2 Gb.");
  EXPECT_EQ(box.ui.LbSwapFree->text(), "2 Gb.");
  EXPECT_EQ(box.ui.LbLoad->text(), "75 %");

  box.ReadFigures = [] { return std::optional<TMemoryFigures>{}; };
  QMetaObject::invokeMethod(const_cast<QTimer*>(&box.RefreshTimer()), "timeout", Qt::DirectConnection);
  EXPECT_EQ(box.ui.LbLoad->text(), "-") << "figures that cannot be read are not left stale";

  box.ui.OKButton->click();
  EXPECT_FALSE(box.isVisible());
  EXPECT_FALSE(box.RefreshTimer().isActive());
}

}  // namespace
}  // namespace ferrolite
