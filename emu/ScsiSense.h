#pragma once
// Sense codes the drive reports, and their fixed-format sense data.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrolite::emu {

struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const Sense&, const Sense&) = default;
};

namespace sense {
inline constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
inline constexpr Sense kNoMediumTrayClosed{0x02, 0x3A, 0x01};
inline constexpr Sense kNoMediumTrayOpen{0x02, 0x3A, 0x02};
inline constexpr Sense kMediumNotPresent{0x02, 0x3A, 0x00};  // gone without the tray moving
inline constexpr Sense kUnrecoveredReadError{0x03, 0x11, 0x00};
inline constexpr Sense kLecUncorrectable{0x03, 0x11, 0x05};
inline constexpr Sense kIncompatibleFormat{0x03, 0x30, 0x02};  // a medium with no readable layout
inline constexpr Sense kInternalTargetFailure{0x04, 0x44, 0x00};
inline constexpr Sense kParameterListLengthError{0x05, 0x1A, 0x00};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr Sense kLunNotSupported{0x05, 0x25, 0x00};
inline constexpr Sense kInvalidFieldInParameterList{0x05, 0x26, 0x00};
inline constexpr Sense kParameterValueInvalid{0x05, 0x26, 0x02};
inline constexpr Sense kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr Sense kIllegalModeForTrack{0x05, 0x64, 0x00};
}  // namespace sense

inline constexpr std::size_t kFixedSenseLength = 18;

// Fixed-format sense (response code 70h, current error, additional length 10): as much as fits in
// `out`, the rest of `out` zeroed.
inline void WriteFixedSense(std::span<std::uint8_t> out, const Sense& s) {
  std::array<std::uint8_t, kFixedSenseLength> data{};
  data[0] = 0x70;
  data[2] = s.key & 0x0F;
  data[7] = static_cast<std::uint8_t>(kFixedSenseLength - 8);
  data[12] = s.asc;
  data[13] = s.ascq;
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const std::size_t n = std::min(out.size(), data.size());
  std::copy_n(data.begin(), n, out.begin());
}

}  // namespace ferrolite::emu
