#pragma once
// Values of the text form are quoted so that leading and trailing blanks, which many English
// texts end with, survive editors: "..." with \\ \" \n \r \t and \xHH (below 0x80) escapes.
#include <optional>
#include <string>
#include <string_view>

namespace ferrolite::langtool {

std::string Quote(std::string_view text);
// The text of a quoted value that fills the whole of quoted; nullopt (with the reason) when it is
// not one.
std::optional<std::string> Unquote(std::string_view quoted, std::string& reason);

}  // namespace ferrolite::langtool
