#include "engine/DiscCheck.h"

#include "aspi/WnASPI32.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kReadySeconds = 20;

}  // namespace

TDiscRead ReadDisc(TCdDrive& drive) {
  // A drive that cannot close its tray (a caddy, a slot) may still hold a disc: readiness decides.
  drive.LoadMedium(false);
  if (!drive.WaitReady(kReadySeconds)) return MediumPresent() ? TDiscRead::NotReady : TDiscRead::NoDisc;
  return drive.ReadToc() ? TDiscRead::Read : TDiscRead::Unreadable;
}

TAudioCheck ProbeAudio(TCdDrive& drive) {
  if (!drive.Toc().HasAudioTracks()) return TAudioCheck::NoAudio;
  if (!drive.ProbeReadMethods()) return TAudioCheck::CannotExtract;
  if (drive.UseMmcCommands() && !drive.AudioAccurate()) return TAudioCheck::Inaccurate;
  return TAudioCheck::Readable;
}

}  // namespace ferrolite
