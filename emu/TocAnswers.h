#pragma once
// READ TOC/PMA/ATIP answers built from a disc in MMC's layouts: format 0 (the TOC), format 1 (the
// multi-session information), format 2 (the full TOC of every session's lead-in) and format 5
// (CD-Text). Each answer starts with its
// 2-byte data length, which counts the bytes after itself.
#include <cstdint>
#include <optional>
#include <vector>

#include "emu/Disc.h"

namespace ferrolite::emu {

inline constexpr std::uint8_t kLeadOutTrack = 0xAA;

// Format 0: tracks from `startTrack` on (0 as 1; AAh only the lead-out), then the lead-out of the
// last session; addresses as LBAs or, with `msf`, as 0/M/S/F in binary. None when `startTrack`
// lies beyond the last track.
std::optional<std::vector<std::uint8_t>> TocFormat0(const Disc& disc, bool msf, std::uint8_t startTrack);

// Format 1: the first and last complete session, then one descriptor for the first track of the
// last session with its ADR/CONTROL and start (LBA or, with `msf`, 0/M/S/F). Every session of a
// pressed or closed disc is complete. None when the last session has no track.
std::optional<std::vector<std::uint8_t>> TocFormat1(const Disc& disc, bool msf);

// Format 2: for every session from `startSession` on (0 as 1) A0h, A1h, A2h, its tracks, then on a
// disc of several sessions B0h in each session but the last and C0h in the first. Positions in
// binary, or with `bcd` as a drive passing the lead-in's BCD through. None when `startSession`
// lies beyond the last session.
std::optional<std::vector<std::uint8_t>> TocFormat2(const Disc& disc, std::uint8_t startSession, bool bcd);

// Format 5: a 4-byte header and the disc's CD-Text packs (only the header without CD-Text).
std::vector<std::uint8_t> TocFormat5(const Disc& disc);

}  // namespace ferrolite::emu
