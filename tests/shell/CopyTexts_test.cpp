// The copy page's figures as text: speed factors of the lists, the drive's speed, run times and the
// statistics line.
#include "shell/CopyTexts.h"

#include <gtest/gtest.h>

namespace ferrolite {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

TEST(CopyTexts, SpeedListItemsGiveTheirFactor) {
  struct Case {
    int index;
    const char* item;
    int factor;
  };
  const Case cases[] = {
      {0, "Max", 255}, {1, "x72", 72},    {4, "x32", 32}, {10, "x1", 1}, {3, "x4O", 255},  // not a number: the maximum
      {5, "", 255},    {2, "x1234", 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(SpeedFactorOfItem(c.index, QString::fromLatin1(c.item)), c.factor);
  }
}

TEST(CopyTexts, TheDrivesSpeedIsShownAsAFactor) {
  struct Case {
    int kbps;
    const char* text;
  };
  const Case cases[] = {
      {65535, "Max"}, {0, "fixed"}, {176, "x 1"}, {7056, "x 40"}, {1411, "x 8"}, {88, "x 0"}, {265, "x 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kbps);
    EXPECT_EQ(SpeedText(c.kbps, QStringLiteral("Max"), QStringLiteral("fixed")), QString::fromLatin1(c.text));
  }
}

TEST(CopyTexts, DurationsPrintHoursMinutesSecondsAndTotalHoursFromADayOn) {
  struct Case {
    double days;
    const char* text;
  };
  const Case cases[] = {
      {0, "00:00:00"},
      {3723 * kSecond, "01:02:03"},
      {(23 * 3600 + 59 * 60 + 59) * kSecond, "23:59:59"},
      {1.0, "24:00:00"},
      {(100 * 3600 + 5) * kSecond, "100:00:05"},
      {-0.5, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DurationText(c.days), QString::fromLatin1(c.text));
  }
}

TEST(CopyTexts, TheFirstSixTicksShowOnlyTheElapsedTime) {
  const QString elapsed = QStringLiteral("Elapsed time : %s ");
  const QString more = QStringLiteral("- Estimated remaining time : %s - Overall bitrate : %s/sec (%2.1f)");
  struct Case {
    int ticks;
    bool full;
  };
  const Case cases[] = {{0, false}, {5, false}, {6, true}, {7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    const TRunFigures figures{c.ticks, 65 * kSecond, 1.25, 1058400};
    const QString text = StatsText(figures, elapsed, more);
    if (c.full) {
      EXPECT_TRUE(text.startsWith(QStringLiteral("Elapsed time : 00:01:05 - Estimated remaining time : 30:00:00 - ")))
          << text.toStdString();
      EXPECT_TRUE(text.endsWith(QStringLiteral("/sec (6.0)"))) << text.toStdString();
    } else {
      EXPECT_EQ(text, QStringLiteral("Elapsed time : 00:01:05 "));
    }
  }
}

}  // namespace
}  // namespace ferrolite
