#pragma once
// The disc a virtual drive holds when nobody chose one: a Mode 1 data track with a small ISO 9660
// volume and a short unreadable stretch after its files, then three audio tracks of sine tones
// under a faint fixed noise floor (at most 2 LSB) with 2-second pauses of digital silence, and
// CD-Text for the disc and every track.
#include <array>
#include <memory>

#include "emu/Disc.h"

namespace ferrolite::emu {

inline constexpr std::int32_t kDemoDataSectors = 750;
inline constexpr std::array<double, 3> kDemoToneHertz = {440.0, 660.0, 1000.0};
inline constexpr std::int32_t kDemoToneSectors = 900;  // 12 s each
inline constexpr std::int32_t kDemoPauseSectors = 150;
inline constexpr DiscDamage kDemoDamage = {600, 609};
// The noise of tone track i (0-based) is seeded with this + i: the same bytes on every run.
inline constexpr std::uint64_t kDemoDitherSeed = 0x46455252'4F4C4954U;

std::shared_ptr<const Disc> MakeDemoDisc();

}  // namespace ferrolite::emu
