#include "shell/NetPollDue.h"

#include <bit>
#include <cmath>
#include <span>

#include "platform/C_ParamHolder.h"
#include "util/Endian.h"

namespace ferrolite {
namespace {

constexpr const char* kPollNet = "PollNet";
constexpr const char* kPollFrequency = "PollFrequency";
constexpr const char* kLastPollDate = "LastPollDate";

const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

}  // namespace

double ToDayNumber(const QDateTime& local) {
  // The wall-clock day count and time of day, as the local calendar shows them.
  const qint64 days = kDayZero.daysTo(local.date());
  const double fraction = local.time().msecsSinceStartOfDay() / kMsPerDay;
  return static_cast<double>(days) + fraction;
}

std::array<std::uint8_t, 8> EncodeDayNumber(double days) {
  std::array<std::uint8_t, 8> bytes{};
  StoreLE64(std::span<std::uint8_t, 8>(bytes), std::bit_cast<std::uint64_t>(days));
  return bytes;
}

double DecodeDayNumber(const std::array<std::uint8_t, 8>& bytes) {
  return std::bit_cast<double>(LoadLE64(std::span<const std::uint8_t, 8>(bytes)));
}

TDueDecision DecideDue(const TStoredPoll& stored, const TPollSettings& defaults, double now) {
  TDueDecision decision;
  decision.Settings = defaults;
  if (stored.PollNet) decision.Settings.AutoPoll = *stored.PollNet != 0;
  if (stored.PollFrequency && *stored.PollFrequency >= kMinPollFrequency && *stored.PollFrequency <= kMaxPollFrequency)
    decision.Settings.PingFrequency = *stored.PollFrequency;
  if (!stored.LastPollDate) {
    decision.Due = true;
    return decision;
  }
  const double last = DecodeDayNumber(*stored.LastPollDate);
  const double frequency = decision.Settings.PingFrequency;
  const bool damaged = !std::isfinite(last) || last > now + frequency;
  decision.Due = damaged || now >= last + frequency;
  return decision;
}

TStoredPoll ReadStoredPoll(const TParamHolder& key) {
  TStoredPoll stored;
  // A value of another type reads as the default: tell it from a real value by asking twice.
  const auto readInteger = [&key](const char* name) -> std::optional<std::int32_t> {
    const std::int32_t a = key.ReadInteger(name, 0);
    const std::int32_t b = key.ReadInteger(name, 1);
    if (a != b) return std::nullopt;
    return a;
  };
  stored.PollNet = readInteger(kPollNet);
  stored.PollFrequency = readInteger(kPollFrequency);
  std::array<std::uint8_t, 8> bytes{};
  std::size_t capacity = bytes.size();
  if (key.ReadBinary(kLastPollDate, bytes, capacity) == bytes.size() && capacity == bytes.size())
    stored.LastPollDate = bytes;
  return stored;
}

bool WritePollSettings(TParamHolder& key, const TPollSettings& settings) {
  const bool frequency = key.WriteInteger(kPollFrequency, settings.PingFrequency);
  const bool autoPoll = key.WriteInteger(kPollNet, settings.AutoPoll ? 1 : 0);
  return frequency && autoPoll;
}

TDueDecision RunDueCheck(TParamHolder& key, const TPollSettings& defaults, double now) {
  if (!key.Active()) return TDueDecision{true, defaults};
  const TDueDecision decision = DecideDue(ReadStoredPoll(key), defaults, now);
  if (decision.Due) {
    WritePollSettings(key, decision.Settings);
    key.WriteBinary(kLastPollDate, EncodeDayNumber(now));
  }
  return decision;
}

}  // namespace ferrolite
