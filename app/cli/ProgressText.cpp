#include "app/cli/ProgressText.h"

#include <algorithm>
#include <cmath>

#include "util/Format.h"

namespace ferrolite::cli {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::size_t kMinBarCells = 10;
constexpr std::size_t kMaxBarCells = 40;

std::string Figures(const ProgressSnapshot& p) {
  return FormatText(
      "%5.1f%% %d/%d %s elapsed %s left %s bad %d",
      {Percent(p), std::int64_t{p.position}, std::int64_t{p.total}, SpeedFactorText(p.bytesPerSecond),
       ClockText(DaysToSeconds(p.elapsedDays)), ClockText(DaysToSeconds(p.remainingDays)), std::int64_t{p.badSectors}});
}

}  // namespace

double DaysToSeconds(double days) { return days * kSecondsPerDay; }

std::string ClockText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Beyond about a century the figure means nothing; it is capped to stay within an integer.
  const auto total = static_cast<std::int64_t>(std::min(seconds, 3.6e9));
  return FormatText("%.2d:%.2d:%.2d", {total / 3600, (total / 60) % 60, total % 60});
}

std::string SpeedFactorText(std::int64_t bytesPerSecond) {
  if (bytesPerSecond <= 0) return "x--";
  return FormatText("x%.1f", {static_cast<double>(bytesPerSecond) / kSingleSpeedBytesPerSecond});
}

double Percent(const ProgressSnapshot& p) {
  if (p.total <= 0) return 0.0;
  return std::clamp(100.0 * static_cast<double>(p.position) / static_cast<double>(p.total), 0.0, 100.0);
}

std::string BarText(const ProgressSnapshot& p, std::size_t width, std::string_view activity) {
  std::string figures = Figures(p);
  if (!activity.empty()) figures += "  " + std::string(activity);
  // The bar takes what the figures leave, within limits; a narrow terminal gets the figures cut.
  const std::size_t room = width > figures.size() + 4 ? width - figures.size() - 4 : 0;  // brackets, blank, margin
  const std::size_t cells = std::min(room, kMaxBarCells);
  std::string line;
  if (cells >= kMinBarCells) {
    const auto filled = static_cast<std::size_t>(Percent(p) / 100.0 * static_cast<double>(cells));
    line = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
  }
  line += figures;
  if (width > 1 && line.size() >= width) line.resize(width - 1);  // never wrap onto a second line
  return line;
}

std::string PlainProgressText(const ProgressSnapshot& p) { return "Progress: " + Figures(p); }

}  // namespace ferrolite::cli
