#pragma once
// What the user can do when no CD drive can be used, told from the reasons the units were skipped.
#include <span>
#include <string>

#include "aspi/AspiService.h"

namespace ferrolite {

// One line per distinct remedy, in the order the units were skipped. Nothing skipped: no drive was
// found at all. Empty when no skipped unit has a reason with a known remedy.
std::string DriveFixText(std::span<const SkippedUnit> skipped);

}  // namespace ferrolite
