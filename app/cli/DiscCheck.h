#pragma once
// Getting the selected drive's disc ready and read, for the commands that need one: the engine's
// check, its outcome said as the command's error or warning.
#include "app/cli/Console.h"
#include "engine/CdDrive.h"

namespace ferrolite::cli {

// Loads the tray without asking anyone, waits for the disc to spin up and reads the table of
// contents (the read methods of the data tracks included). Throws CliError(kExitNoDrive) with
// the reason when there is no disc or it cannot be read.
void ReadDiscOrFail(TCdDrive& drive);

// Chooses the audio method when the disc has audio tracks; a drive that cannot read them, or not
// accurately, is worth a warning, not a refusal (the dump then reports what fails).
void WarnAboutAudio(TCdDrive& drive, Console& console);

}  // namespace ferrolite::cli
