#pragma once
// The copy page's figures as text: speed factors of the speed lists, the drive's speed, run times
// and the statistics line. Pure, so the rules can be checked without a run.
#include <QString>
#include <cstdint>

namespace ferrolite {

inline constexpr std::uint8_t kMaxSpeedFactorItem = 255;
inline constexpr int kSpeedUnknownKbps = 65535;

// The factor of a speed list's item: 255 for the first ("Max"), else the digits after its "x"
// (255 when they are not a number).
std::uint8_t SpeedFactorOfItem(int index, const QString& itemText);

// The drive's reported speed: `maxText` for 65535 kB/s, `cannotSetText` for 0, else "x " and the
// factor rounded to the nearest integer, halves to even.
QString SpeedText(int kbps, const QString& maxText, const QString& cannotSetText);

// A duration in days as "hh:nn:ss"; from 24 hours on the hours are the total hours.
QString DurationText(double days);

// The statistics line: the elapsed time alone during the first six ticks, then elapsed and
// remaining time with the bitrate. `elapsedFormat` and `moreFormat` are the two table texts.
struct TRunFigures {
  std::int32_t Ticks = 0;
  double ElapsedDays = 0;
  double RemainingDays = 0;
  std::int64_t BytesPerSecond = 0;
};
QString StatsText(const TRunFigures& figures, const QString& elapsedFormat, const QString& moreFormat);

}  // namespace ferrolite
