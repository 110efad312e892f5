#pragma once
// The host adapters the program runs with: the machine's SG_IO units first, then one virtual
// host adapter holding the configured virtual drives (the demo disc unless configured otherwise).
#include "aspi/WnASPI32.h"
#include "platform/Platform.h"

namespace ferrolite::emu {

// A configuration of the virtual drives that cannot be read leaves the real drives usable: the
// virtual adapter is left out and the reason shows among the skipped units.
AspiSetup DefaultAspiSetup(const platform::Platform& platform);

}  // namespace ferrolite::emu
