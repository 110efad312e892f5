#pragma once
#include <string_view>

namespace ferrolite::cli {

// The text of `ferrolite-cli help`, also shown after a usage error.
std::string_view UsageText();

}  // namespace ferrolite::cli
