#include "disc/TrackStretch.h"

#include <algorithm>

namespace ferrolite {

std::int32_t TrackStretchStart(const TRawToc& toc, std::int64_t n) {
  const TTrack* track = toc.GetTrack(n);
  if (track == nullptr) return 0;
  // The first track's pregap before LBA 0 lies in the lead-in; from LBA 0 on it is on the disc
  // (a hidden track) and belongs to the track.
  return std::max(track->Index[0], 0);
}

std::int32_t TrackStretchEnd(const TRawToc& toc, std::int64_t n) {
  const TTrack* track = toc.GetTrack(n);
  if (track == nullptr || track->NextTrack == nullptr) return toc.TrackEndLba(n);
  const TTrack& next = *track->NextTrack;
  if (next.Session != track->Session) {
    // The session's lead-out and the next lead-in belong to no track.
    if (const auto leadOut = toc.SessionLeadOutLba(track->Session); leadOut && *leadOut > track->Index[1])
      return *leadOut;
    return TrackStretchStart(toc, n + 1);
  }
  // The next track's pregap belongs to it: an audio pregap is audio, a data track's pregap holds
  // sectors of its mode.
  return std::max(next.Index[0], track->Index[1]);
}

std::vector<TrackStretch> ImageTrackStretches(const TRawToc& toc) {
  std::vector<TrackStretch> stretches;
  for (std::int64_t n = 1; n <= toc.TrackCount; ++n) {
    const TTrack* t = toc.GetTrack(n);
    const std::int32_t first = TrackStretchStart(toc, n);
    const std::int32_t end = std::min(TrackStretchEnd(toc, n), toc.LeadOutLba);
    if (t != nullptr && first < end) stretches.push_back({t->Point, first, end});
  }
  return stretches;
}

}  // namespace ferrolite
