#pragma once
// File names made from outside texts (a disc's title) and numbered names for new jobs.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferrolite {

// Longest name SafeFileName returns, in bytes: room for an extension within the usual 255.
inline constexpr std::size_t kSafeNameMaxBytes = 200;

// A file-name part from a UTF-8 text: \ / : * ? " < > | become - - _ blank blank ' - - - (in that
// order), control characters and bytes that are not valid UTF-8 become '_', leading dots, hyphens
// and blanks go (no hidden file, no name read as an option) and the name is cut at a character
// boundary to kSafeNameMaxBytes. The result is valid UTF-8; it is empty when nothing usable remains.
std::string SafeFileName(std::string_view utf8);

// The first free name of `pattern`: the first run of asterisks in its file-name part (not counting
// the name's last character) becomes a zero-padded number as wide as the run, counted from 0; a
// relative folder is taken in the current folder. Nothing when the pattern is empty or every
// number is taken. A dangling link counts as taken.
std::optional<std::filesystem::path> FindFreeName(const std::filesystem::path& pattern);

}  // namespace ferrolite
