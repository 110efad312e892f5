#pragma once
// Time-outs of this layer are milliseconds as 32-bit numbers, with the service's all-ones value
// meaning "wait for ever".
#include <cstdint>

#include "platform/Clock.h"

namespace ferrolite {

inline constexpr std::uint32_t kAspiWaitForever = 0xFFFFFFFFU;

inline platform::Millis AspiTimeout(std::uint32_t timeoutMs) {
  return timeoutMs == kAspiWaitForever ? platform::kInfinite : platform::Millis{timeoutMs};
}

}  // namespace ferrolite
