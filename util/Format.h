#pragma once
// printf-style formatting of message texts whose format may come from a translation. Only the
// arguments given are ever read: a placeholder without a matching argument, or of another kind
// than its argument, is copied as it stands, so a wrong translation shows oddly but cannot crash
// or read memory it should not.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ferrolite {

using FormatArg = std::variant<std::int64_t, double, std::string_view>;

// Supports %%, and %[-][0][width][.precision] with d, u, x, X (integers), s, S (texts), f, g, e
// (reals). An integer precision pads with zeros ("%.6d" of 42 is "000042"), as the message tables
// expect.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace ferrolite
