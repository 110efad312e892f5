#pragma once
// READ SUB-CHANNEL answers built from a disc in MMC's layouts: the current position (format 01h),
// the media catalogue number (02h) and a track's ISRC (03h). Each answer starts with the 4-byte
// sub-channel data header: reserved, audio status, and the length of the data after the header.
#include <cstdint>
#include <optional>
#include <vector>

#include "emu/Disc.h"

namespace ferrolite::emu {

// Sub-channel parameter list codes.
inline constexpr std::uint8_t kSubchannelPosition = 0x01;
inline constexpr std::uint8_t kSubchannelMcn = 0x02;
inline constexpr std::uint8_t kSubchannelIsrc = 0x03;

// The drive plays no audio, so it never has an audio status to report.
inline constexpr std::uint8_t kAudioStatusNone = 0x15;

// The header alone, as returned when the host clears SubQ.
std::vector<std::uint8_t> SubchannelHeaderOnly();

// Format 01h for the drive positioned at `lba` (clamped to the disc): ADR/CONTROL, track and index
// from that sector's Q (the last position frame before it when the sector carries a code frame),
// the absolute address and the address relative to the track's index 1 (negative in a pause), as
// LBAs or, with `msf`, as 0/M/S/F in binary with the relative time as the Q counts it.
std::vector<std::uint8_t> SubchannelPosition(const Disc& disc, std::int32_t lba, bool msf);

// Format 02h: MCVal and the 13 digits in ASCII when the disc has a valid MCN, else zeros.
std::vector<std::uint8_t> SubchannelMcn(const Disc& disc);

// Format 03h for `track`: TCVal and the 12 ISRC characters when the track has a valid code. None
// when the disc has no such track.
std::optional<std::vector<std::uint8_t>> SubchannelIsrc(const Disc& disc, std::uint8_t track);

}  // namespace ferrolite::emu
