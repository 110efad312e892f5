#pragma once
// Length-prefixed texts as our file formats store them: a 32-bit little-endian byte count, then the
// bytes, no terminator.
#include <iosfwd>
#include <string_view>

namespace ferrolite {

// Writes the count and, when it is above 0, the bytes. A text too long for a signed 32-bit count is
// not written at all: the stream is put into the failed state and false is returned. Otherwise the
// result is the stream's state after writing.
bool WriteLString(std::ostream& out, std::string_view text);

}  // namespace ferrolite
