#pragma once
// The figures of a running dump as text: the live bar of a terminal and the plain progress lines
// of a log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolite::cli {

// What the engine reports while a run is in progress (times in days, as the engine keeps them).
struct ProgressSnapshot {
  std::int32_t position = 0;  // next sector
  std::int32_t total = 0;     // sectors of the disc
  double elapsedDays = 0.0;
  double remainingDays = 0.0;
  std::int64_t bytesPerSecond = 0;  // 0 until the engine has an average
  std::int32_t badSectors = 0;
};

inline constexpr double kSingleSpeedBytesPerSecond = 176400.0;

// "hh:mm:ss"; hours run on past 24, negative or non-finite times give "00:00:00".
std::string ClockText(double seconds);
double DaysToSeconds(double days);
// "x12.3", or "x--" while there is no figure yet.
std::string SpeedFactorText(std::int64_t bytesPerSecond);
// Percentage of the disc done, 0-100.
double Percent(const ProgressSnapshot& p);

// One terminal line of at most `width` columns: bar, percentage, sector, speed, times, bad sectors,
// then `activity` (what the engine does at the moment) when there is room.
std::string BarText(const ProgressSnapshot& p, std::size_t width, std::string_view activity = {});
// The same figures as a line for a log.
std::string PlainProgressText(const ProgressSnapshot& p);

}  // namespace ferrolite::cli
