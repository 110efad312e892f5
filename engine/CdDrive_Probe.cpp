// Can this drive read the audio tracks, and in which sub-channel form: test reads well inside
// the first audio track long enough to hold them. A test read that fails on one damaged sector
// says nothing of the drive, so a few sectors further on are asked before it is given up.
#include <array>

#include "engine/CdDrive.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kMinAudioTrack = 150;
constexpr std::int32_t kProbeOffset = 300;
constexpr std::array<std::int32_t, 3> kProbeSteps{0, 7, 75};  // after the first position
constexpr std::int32_t kReadyWaitSeconds = 5;
constexpr platform::Millis kSpinUpPause{50};

}  // namespace

bool TCdDrive::ProbeReadMethods() {
  if (FToc.TrackCount == 0) return false;
  StartStopUnit(true);
  MechanicsPause(kSpinUpPause);
  if (!WaitReady(kReadyWaitSeconds)) return false;

  std::int32_t position = 0;
  std::int32_t end = FToc.LeadOutLba;
  bool found = false;
  for (std::int64_t n = 1; n <= FToc.TrackCount && !found; ++n) {
    if (!FToc.IsAudioTrack(n)) continue;
    if (FToc.TrackEndLba(n) - FToc.TrackPregapStart(n) > kMinAudioTrack) {
      position = FToc.TrackPregapStart(n) + kProbeOffset;
      end = FToc.TrackEndLba(n);
      found = true;
    }
  }
  if (!found && FToc.IsDataTrack(FToc.TrackCount)) return false;

  const auto select = [&](TSubMode subMode) {
    for (const std::int32_t step : kProbeSteps) {
      if (step > 0 && position + step >= end) break;
      if (FReader.SelectAudioMethod(position + step, subMode)) return true;
    }
    return false;
  };
  if (FExtractSub.load() && (select(TSubMode::RawPW) || select(TSubMode::FormattedQ))) return true;
  return select(TSubMode::None);
}

}  // namespace ferrolite
