#include "shell/CopyTexts.h"

#include <cfenv>
#include <cmath>

#include "util/Format.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr double kSingleSpeedKbps = 176.4;
constexpr double kSingleSpeedBytes = 176400.0;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kFirstFullTick = 6;

}  // namespace

std::uint8_t SpeedFactorOfItem(int index, const QString& itemText) {
  if (index <= 0) return kMaxSpeedFactorItem;
  bool ok = false;
  const int factor = itemText.mid(1, 3).trimmed().toInt(&ok);
  if (!ok || factor < 0 || factor > kMaxSpeedFactorItem) return kMaxSpeedFactorItem;
  return static_cast<std::uint8_t>(factor);
}

QString SpeedText(int kbps, const QString& maxText, const QString& cannotSetText) {
  if (kbps == kSpeedUnknownKbps) return maxText;
  if (kbps == 0) return cannotSetText;
  // nearbyint rounds halves to even in the default rounding mode; make sure that is in force.
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double factor = std::nearbyint(static_cast<double>(kbps) / kSingleSpeedKbps);
  std::fesetround(previous);
  return QStringLiteral("x ") + QString::number(static_cast<std::int64_t>(factor));
}

QString DurationText(double days) {
  // Negative or absurd estimates (a clock step, a position of 0) show as zero.
  const double seconds = days * static_cast<double>(kSecondsPerDay);
  // Half a millisecond up: a whole second computed from days must not print as the one before.
  const std::int64_t total =
      std::isfinite(seconds) && seconds > 0 && seconds < 1e15 ? static_cast<std::int64_t>(seconds + 0.0005) : 0;
  const std::int64_t hours = total / 3600;
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString StatsText(const TRunFigures& figures, const QString& elapsedFormat, const QString& moreFormat) {
  const std::string elapsed = DurationText(figures.ElapsedDays).toStdString();
  if (figures.Ticks < kFirstFullTick)
    return QString::fromStdString(FormatText(elapsedFormat.toStdString(), {std::string_view(elapsed)}));
  const std::string remaining = DurationText(figures.RemainingDays).toStdString();
  const std::string rate = FormatByteSize(figures.BytesPerSecond);
  const double factor = static_cast<double>(figures.BytesPerSecond) / kSingleSpeedBytes;
  return QString::fromStdString(
      FormatText((elapsedFormat + moreFormat).toStdString(),
                 {std::string_view(elapsed), std::string_view(remaining), std::string_view(rate), factor}));
}

}  // namespace ferrolite
