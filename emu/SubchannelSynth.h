#pragma once
// Sub-channel of a disc computed from its layout, for sources that have no recorded sub-channel.
// P is set in pauses (index 0) and throughout every lead-out; Q carries the position (ADR 1):
// track, index, relative and absolute time, or the TOC in a lead-in between sessions; R-W are zero.
#include <array>
#include <cstdint>
#include <span>

namespace ferrolite::emu {

class Disc;

struct SynthesizedQ {
  std::array<std::uint8_t, 12> q{};  // CRC included
  bool p = false;                     // the P flag of the sector
};

// Q and P at `lba`; `lba` may lie anywhere from 0 to the end of the last lead-out.
SynthesizedQ SynthesizeQ(const Disc& disc, std::int32_t lba);

// The 96 raw (interleaved) bytes a drive delivers for `lba`.
void SynthesizeSubchannel(const Disc& disc, std::int32_t lba, std::span<std::uint8_t, 96> raw);

}  // namespace ferrolite::emu
