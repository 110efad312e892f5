#pragma once
// Small helpers shared by every layer: version numbers and human-readable byte sizes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ferrolite {

// Packed version: a (bits 31-24), b (23-16), c (15-10), d (9-0). Versions are ordered by comparing the
// packed values as signed 32-bit integers, so a >= 128 sorts below a < 128; callers rely on that order.
using PackedVersion = std::int32_t;

// Packs "a.b.c.d". Groups end at '.' or ',' or at the text's last character; other non-digits are skipped,
// so "v3.0.1.1b" equals "3.0.1.1". Each group keeps only the bits its field has; a fifth group is dropped.
PackedVersion TextToVersion(std::string_view text);

// The four fields in decimal joined by ".".
std::string VersionToText(PackedVersion version);

// Unit suffixes of FormatByteSize: bytes, then Kb, Mb, Gb and Tb.
inline constexpr std::size_t kByteSizeSuffixCount = 5;
using ByteSizeSuffixes = std::array<std::string, kByteSizeSuffixCount>;

// Replaces the suffixes (the interface does this when a language is chosen). Safe against concurrent formatting.
void SetByteSizeSuffixes(std::span<const std::string, kByteSizeSuffixCount> suffixes);
ByteSizeSuffixes GetByteSizeSuffixes();

// Below 1024: the count directly followed by the byte suffix ("512b."). Otherwise the size in the largest unit
// up to Tb that keeps it below 1024, with three significant digits, a blank and the suffix ("1.5 Kb.").
std::string FormatByteSize(std::int64_t bytes);

}  // namespace ferrolite
