#pragma once
// CD-Text block 0 (English, ISO 8859-1) from a disc's texts: the packs a drive returns for READ
// TOC format 5, each with its CRC.
#include <cstdint>
#include <span>
#include <vector>

#include "emu/Disc.h"

namespace ferrolite::emu {

// Most packs one block may hold (the sequence numbers of a block run from 0 to 252).
inline constexpr std::size_t kMaxCdTextPacks = 253;

// Packs 80h-85h for every text kind that the disc or any track has, then three size-information
// packs (8Fh). Empty when the disc has no text. Throws std::length_error when the texts need
// more than kMaxCdTextPacks packs.
std::vector<CdTextPack> EncodeCdText(const Disc& disc);

// CRC-16 (x^16 + x^12 + x^5 + 1, initial 0) of bytes 0-15, complemented.
std::uint16_t CdTextCrc(std::span<const std::uint8_t, 16> bytes);

}  // namespace ferrolite::emu
