#pragma once
// Words of the CUE sheet that TRawToc::SaveCueSheet and TTrack::WriteCueTrack write (one FILE of raw
// 2352-byte sectors, times as positions within that file).
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolite {

// Track type by Mode: "MODE1/2352", "MODE2/2352", "CDG", "CDI/2352", anything else "AUDIO".
std::string_view CueTrackType(std::uint8_t mode);

// "DCP ", "4CH ", "PRE " for the CONTROL bits 1, 3 and 0 of `adr_control` that are set, in that order.
std::string CueFlagWords(std::uint8_t adr_control);

}  // namespace ferrolite
