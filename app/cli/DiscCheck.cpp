#include "app/cli/DiscCheck.h"

#include "app/cli/ExitCodes.h"
#include "aspi/WnASPI32.h"

namespace ferrolite::cli {
namespace {

constexpr std::int32_t kReadySeconds = 20;

}  // namespace

void ReadDisc(TCdDrive& drive) {
  // A drive that cannot close its tray (a caddy, a slot) may still hold a disc: readiness decides.
  drive.LoadMedium(false);
  if (!drive.WaitReady(kReadySeconds)) {
    if (!MediumPresent()) throw CliError(kExitNoDrive, "No disc in the drive.");
    throw CliError(kExitNoDrive, "The drive is not ready.");
  }
  if (!drive.ReadToc())
    throw CliError(kExitNoDrive, "Unable to read the CD contents: this disc is unlikely to be readable.");
}

void ProbeAudio(TCdDrive& drive, Console& console) {
  if (!drive.Toc().HasAudioTracks()) return;
  if (!drive.ProbeReadMethods()) {
    console.Error("Warning: this drive can't extract audio properly; the audio tracks may fail.");
  } else if (drive.UseMmcCommands() && !drive.AudioAccurate()) {
    console.Error("Warning: the drive says it does not read audio accurately.");
  }
}

}  // namespace ferrolite::cli
