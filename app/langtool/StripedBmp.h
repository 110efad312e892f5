#pragma once
// Small flag pictures for language packs: equal stripes of plain colours as a 24-bit BMP file
// image (file header included), the form language files carry.
#include <cstdint>
#include <span>
#include <vector>

namespace ferrolite::langtool {

enum class StripeDirection { Vertical, Horizontal };

inline constexpr int kFlagWidth = 21;
inline constexpr int kFlagHeight = 14;
inline constexpr int kMaxFlagSide = 256;
inline constexpr std::size_t kMaxStripes = 8;

// colours: 0xRRGGBB, first = left (vertical) or top (horizontal). Throws std::invalid_argument
// for sides outside 1..kMaxFlagSide, no colour, more than kMaxStripes colours or more stripes than
// pixels across.
std::vector<std::uint8_t> MakeStripedBmp(StripeDirection direction, std::span<const std::uint32_t> colours,
                                         int width = kFlagWidth, int height = kFlagHeight);

}  // namespace ferrolite::langtool
