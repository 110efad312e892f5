// Can this drive read the audio tracks, and in which sub-channel form: test reads well inside
// the first audio track long enough to hold them.
#include "engine/CdDrive.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kMinAudioTrack = 150;
constexpr std::int32_t kProbeOffset = 300;
constexpr std::int32_t kReadyWaitSeconds = 5;
constexpr platform::Millis kSpinUpPause{50};

}  // namespace

bool TCdDrive::ProbeReadMethods() {
  if (FToc.TrackCount == 0) return false;
  StartStopUnit(true);
  Sleep(kSpinUpPause);
  if (!WaitReady(kReadyWaitSeconds)) return false;

  std::int32_t position = 0;
  bool found = false;
  for (std::int64_t n = 1; n <= FToc.TrackCount && !found; ++n) {
    if (!FToc.IsAudioTrack(n)) continue;
    if (FToc.TrackEndLba(n) - FToc.TrackPregapStart(n) > kMinAudioTrack) {
      position = FToc.TrackPregapStart(n) + kProbeOffset;
      found = true;
    }
  }
  if (!found && FToc.IsDataTrack(FToc.TrackCount)) return false;

  if (FExtractSub.load() && (FReader.SelectAudioMethod(position, 1) || FReader.SelectAudioMethod(position, 2)))
    return true;
  return FReader.SelectAudioMethod(position, 0);
}

}  // namespace ferrolite
