#pragma once
// Where each track lies in the raw image: from its pregap start (LBA 0 at the earliest) to the next
// track's pregap start, or to its session's lead-out. The dump reads track by track over these
// stretches and hashes them; split file sets cut them out, so the hashes name those files.
#include <cstdint>
#include <vector>

#include "disc/U_TocObj.h"

namespace ferrolite {

// The first sector of track n's stretch (0 for a track the model lacks).
std::int32_t TrackStretchStart(const TRawToc& toc, std::int64_t n);
// The sector after track n's stretch, before any clamp to the model's lead-out.
std::int32_t TrackStretchEnd(const TRawToc& toc, std::int64_t n);

struct TrackStretch {
  std::int32_t number = 0;  // the track's number on the disc
  std::int32_t first = 0;   // sectors [first, end) of the image
  std::int32_t end = 0;
  friend bool operator==(const TrackStretch&, const TrackStretch&) = default;
};

// Every track's stretch within the image (ends clamped to LeadOutLba), in disc order; a track
// whose stretch is empty there is left out.
std::vector<TrackStretch> ImageTrackStretches(const TRawToc& toc);

}  // namespace ferrolite
