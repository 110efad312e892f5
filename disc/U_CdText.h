#pragma once
// CD-Text packs as a drive returns them (READ TOC format 5): a 2-byte big-endian data length, two
// reserved bytes, then 18-byte packs. TRawToc::DecodeCdText spreads them over the disc model.
#include <cstddef>
#include <cstdint>

namespace ferrolite {

inline constexpr std::size_t kCdTextHeaderSize = 4;
inline constexpr std::size_t kCdTextPackSize = 18;
inline constexpr std::size_t kCdTextPackDataSize = 12;  // pack bytes 4-15
inline constexpr std::size_t kCdTextPackDataOffset = 4;

// Pack types (byte 0 of a pack).
inline constexpr std::uint8_t kPackTitle = 0x80;
inline constexpr std::uint8_t kPackTocInfo = 0x88;
inline constexpr std::uint8_t kPackTocInfo2 = 0x89;
inline constexpr std::uint8_t kPackSizeInfo = 0x8F;
inline constexpr std::uint8_t kPackTypeCount = 16;  // 0x80-0x8F

// Byte 3 of a pack: bit 7 marks double-byte characters, bits 6-4 are the block (language) number.
inline constexpr std::uint8_t kPackDoubleByte = 0x80;
inline constexpr std::uint8_t kPackBlockMask = 0x07;  // after shifting right by 4

}  // namespace ferrolite
