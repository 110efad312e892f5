#pragma once
// Turns user data into the raw 2352-byte sector of a track mode: sync, header, XA sub-header,
// EDC and parity. Every disc source encodes through here, so generated and image sectors agree.
#include <cstdint>
#include <span>

#include "emu/Disc.h"

namespace ferrolite::emu {

// The XA sub-header of Mode 2 Form 1/Form 2 sectors (written twice, at bytes 16 and 20).
struct XaSubheader {
  std::uint8_t file = 0;
  std::uint8_t channel = 0;
  std::uint8_t submode = 0;  // 0: the usual value of the form (data 08h, or form 2 20h)
  std::uint8_t coding = 0;
};

inline constexpr std::uint8_t kSubmodeData = 0x08;
inline constexpr std::uint8_t kSubmodeForm2 = 0x20;

// Where the user data of a sector lies: Audio all 2352 bytes, Mode 1 2048 from byte 16, Mode 2
// (formless) 2336 from 16, Form 1 2048 from 24, Form 2 2324 from 24.
std::span<std::uint8_t> UserData(TrackMode mode, std::span<std::uint8_t, 2352> sector);

// Completes a sector whose user data is in place, for LBA `lba`. Audio sectors are left alone.
void FinishSector(TrackMode mode, std::int32_t lba, std::span<std::uint8_t, 2352> sector, XaSubheader xa = {});

// A sector of `mode` with zero user data (silence for audio).
void EmptySector(TrackMode mode, std::int32_t lba, std::span<std::uint8_t, 2352> sector);

}  // namespace ferrolite::emu
