#pragma once
// The host adapters the program runs with: the machine's SG_IO units first, then one virtual
// host adapter holding the configured virtual drives (the demo disc unless configured otherwise).
#include <vector>

#include "aspi/WnASPI32.h"
#include "emu/VirtualDriveConfig.h"
#include "platform/Platform.h"

namespace ferrolite::emu {

// A configuration of the virtual drives that cannot be read leaves the real drives usable: the
// virtual adapter is left out and the reason shows among the skipped units.
AspiSetup DefaultAspiSetup(const platform::Platform& platform);

// The same, with `extra` drives for one run (a front end's own virtual drives) on the virtual
// adapter's first targets, 0 to n-1, ahead of the configured ones, so the caller knows where they
// are: the virtual adapter is then always the last host adapter. Configured drives that no longer
// fit on the adapter, or a configured list that cannot be read, show among the skipped units.
// Throws std::invalid_argument for more extra drives than one adapter holds.
AspiSetup DefaultAspiSetup(const platform::Platform& platform, std::vector<VirtualDriveConfig> extra);

}  // namespace ferrolite::emu
