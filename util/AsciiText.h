#pragma once
// ASCII text helpers for the texts drives, files and command lines hand us: trimming, letter case
// and comparisons that ignore it. Bytes above 127 are never changed or taken for blanks, whatever
// the locale.
#include <string>
#include <string_view>

namespace ferrolite {

// Blank: a space or a tab, the separators within one line (C's isblank).
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// White space: the blanks, line feed, carriage return, vertical tab and form feed (C's isspace).
constexpr bool IsAsciiSpace(char c) { return IsBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Padding of fixed-width identification fields: a space or any control character (00h-20h).
constexpr bool IsPadding(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Without white space at either end.
std::string_view Trim(std::string_view text);
// Without blanks at either end, or at the start only.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);
// Without padding at either end.
std::string_view TrimPadding(std::string_view text);

constexpr char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// A word quoted for a POSIX shell: as it is when it holds only safe characters, else in single
// quotes (a quote inside as '\'').
std::string ShellQuote(std::string_view word);

// Equal, or starting with `prefix`, when ASCII letter case is ignored.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace ferrolite
