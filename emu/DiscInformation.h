#pragma once
// READ DISC INFORMATION's standard disc information block (data type 000b) for a finished disc:
// every session closed, nothing left to record, no disc identification, bar code or OPC table.
#include <array>
#include <cstdint>
#include <optional>

#include "emu/Disc.h"

namespace ferrolite::emu {

inline constexpr std::uint8_t kStandardDiscInformation = 0;
inline constexpr std::size_t kDiscInformationSize = 34;

// Starts with the 2-byte length of the bytes after itself (32). None for a disc without tracks or
// sessions.
std::optional<std::array<std::uint8_t, kDiscInformationSize>> StandardDiscInformation(const Disc& disc);

}  // namespace ferrolite::emu
