#pragma once
#include <string>

#include "app/cli/Options.h"

namespace ferrolite::cli {

// The text of `ferrolite-cli help`, made from the command table.
std::string UsageText();
// `help COMMAND`: its synopsis, what it does, its options and the common ones.
std::string CommandUsage(Command command);
// `--version`.
std::string VersionText();

}  // namespace ferrolite::cli
