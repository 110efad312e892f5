#include "app/cli/DiscCheck.h"

#include "app/cli/ExitCodes.h"
#include "engine/DiscCheck.h"

namespace ferrolite::cli {

void ReadDiscOrFail(TCdDrive& drive) {
  switch (ferrolite::ReadDisc(drive)) {
    case TDiscRead::Read:
      return;
    case TDiscRead::NoDisc:
      throw CliError(kExitNoDrive, "No disc in the drive.");
    case TDiscRead::NotReady:
      throw CliError(kExitNoDrive, "The drive is not ready.");
    case TDiscRead::Unreadable:
      throw CliError(kExitNoDrive, "Unable to read the CD contents: this disc is unlikely to be readable.");
  }
}

void WarnAboutAudio(TCdDrive& drive, Console& console) {
  switch (ferrolite::ProbeAudio(drive)) {
    case TAudioCheck::NoAudio:
    case TAudioCheck::Readable:
      break;
    case TAudioCheck::CannotExtract:
      console.Error("Warning: this drive can't extract audio properly; the audio tracks may fail.");
      break;
    case TAudioCheck::Inaccurate:
      console.Error("Warning: the drive says it does not read audio accurately.");
      break;
  }
}

}  // namespace ferrolite::cli
