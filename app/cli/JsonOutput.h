#pragma once
// A result as one JSON document on standard output (see JsonText for texts that are not UTF-8).
#include <nlohmann/json.hpp>

#include "app/cli/Console.h"
#include "app/cli/JsonToc.h"

namespace ferrolite::cli {

inline void PrintJson(Console& console, const nlohmann::json& document) { console.Line(JsonText(document)); }

}  // namespace ferrolite::cli
