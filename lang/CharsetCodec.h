#pragma once
// Language files carry 8-bit texts in the Windows code page of their character set (the low byte
// of a font charset: 0 ANSI, 1 default, 128 Shift-JIS, 134 GB2312, 204 Russian, 238 East Europe,
// ...). The interface works in Unicode; this codec converts between the two with iconv.
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrolite {

// The iconv name of the code page behind a Windows character set number. The default (1) and
// unknown sets use Windows-1252, the code page of the base texts.
std::string_view CodePageOfCharset(std::uint8_t charset);

// 8-bit text -> UTF-8. Bytes the code page does not define become U+FFFD; never fails.
std::string DecodeCharsetText(std::string_view bytes, std::uint8_t charset);
// UTF-8 -> 8-bit text. Characters the code page lacks become '?'; invalid UTF-8 likewise.
std::string EncodeCharsetText(std::string_view utf8, std::uint8_t charset);

}  // namespace ferrolite
