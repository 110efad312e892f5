#pragma once
// A result as one JSON document on standard output. Texts from discs and drives are not always
// UTF-8 (CD-Text is often Latin-1): bytes that are not become U+FFFD rather than an exception.
#include <nlohmann/json.hpp>

#include "app/cli/Console.h"

namespace ferrolite::cli {

inline void PrintJson(Console& console, const nlohmann::json& document) {
  console.Line(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace ferrolite::cli
