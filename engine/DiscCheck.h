#pragma once
// Getting the selected drive's disc read before a job, for every front end; each says the outcome
// in its own words.
#include <cstdint>

#include "engine/CdDrive.h"

namespace ferrolite {

enum class TDiscRead : std::uint8_t { Read, NoDisc, NotReady, Unreadable };

// Loads the tray without asking anyone, waits for the disc to spin up and reads the table of
// contents (the read methods of the data tracks included).
TDiscRead ReadDisc(TCdDrive& drive);

enum class TAudioCheck : std::uint8_t {
  NoAudio,        // nothing to choose
  Readable,       // an audio method was found
  CannotExtract,  // no method reads the audio tracks
  Inaccurate,     // a method was found, but the drive says it does not read audio accurately
};

// Chooses the audio method when the disc has audio tracks. A drive that cannot read them, or not
// accurately, is worth a warning, not a refusal (the dump then reports what fails).
TAudioCheck ProbeAudio(TCdDrive& drive);

}  // namespace ferrolite
