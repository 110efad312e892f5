#pragma once
// When the automatic version check is due. The settings key holds "PollNet" (0 or 1),
// "PollFrequency" (days) and "LastPollDate" (8 bytes: an IEEE double, little-endian, of days since
// 1899-12-30 with the time of day as fraction).
#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>

namespace ferrolite {

class TParamHolder;

inline constexpr std::int32_t kMinPollFrequency = 0;
inline constexpr std::int32_t kMaxPollFrequency = 400;

struct TPollSettings {
  bool AutoPoll = true;
  std::int32_t PingFrequency = 15;
};

// What the key holds; a value missing or of another type is empty.
struct TStoredPoll {
  std::optional<std::int32_t> PollNet;
  std::optional<std::int32_t> PollFrequency;
  std::optional<std::array<std::uint8_t, 8>> LastPollDate;  // empty too when not 8 bytes long
};

struct TDueDecision {
  bool Due = false;
  TPollSettings Settings;  // the stored ones where usable, else the ones given
};

// Days since 1899-12-30 00:00 of a local date and time, and back.
double ToDayNumber(const QDateTime& local);
std::array<std::uint8_t, 8> EncodeDayNumber(double days);
double DecodeDayNumber(const std::array<std::uint8_t, 8>& bytes);

// Due when there is no last date, or it lies `PingFrequency` days or more before `now`. A date that
// cannot be right (not a finite number, or later than now plus the frequency) counts as due, and
// so does a frequency outside 0..400 (it takes the default), so that checks never stop silently.
TDueDecision DecideDue(const TStoredPoll& stored, const TPollSettings& defaults, double now);

TStoredPoll ReadStoredPoll(const TParamHolder& key);
// "PollFrequency" and "PollNet"; false when either did not reach the store.
bool WritePollSettings(TParamHolder& key, const TPollSettings& settings);

// The whole check on an open key: read, decide, and when due write both settings and
// "LastPollDate" := now. A key that is not open is always due and nothing is written.
TDueDecision RunDueCheck(TParamHolder& key, const TPollSettings& defaults, double now);

}  // namespace ferrolite
