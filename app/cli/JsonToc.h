#pragma once
// The disc model as JSON, for `show --json` and every command that reports a table of contents:
// sessions, tracks with their indexes, flags, codes and CD-Text, the full TOC's entries, the disc's
// texts and flags and the files it names. Positions are LBAs (LBA 0 at 00:02:00); disc texts are
// ISO 8859-1 bytes and come out as UTF-8.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "disc/U_TocObj.h"

namespace ferrolite::cli {

nlohmann::json TocJson(const TRawToc& toc);

// A text from a disc (ISO 8859-1) in UTF-8.
std::string DiscTextUtf8(std::string_view latin1);

// The text of a JSON value, indented by two; bytes that are not UTF-8 (a file name) become U+FFFD
// instead of an exception.
std::string JsonText(const nlohmann::json& value);

}  // namespace ferrolite::cli
