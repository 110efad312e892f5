#pragma once
// The deadline of a wait that starts at `now`, without overflowing the time point: kInfinite (and
// any time-out too long to represent) means no deadline at all.
#include <chrono>
#include <optional>

#include "platform/Clock.h"

namespace ferrolite::platform {

inline std::optional<TimePoint> DeadlineAfter(TimePoint now, Millis timeout) {
  if (timeout <= Millis::zero()) return now;
  if (timeout == kInfinite) return std::nullopt;
  // Compare in milliseconds: converting `timeout` to the clock's finer tick is what overflows.
  const auto room = std::chrono::duration_cast<Millis>(TimePoint::max() - now);
  if (timeout >= room) return std::nullopt;
  return now + timeout;
}

}  // namespace ferrolite::platform
