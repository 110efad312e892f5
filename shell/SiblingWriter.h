#pragma once
// The job list of the sibling CD writer: every TOC file Ferrolite writes is offered to it as the
// last line of "QST.LIST" in the folder of its program.
#include <filesystem>

namespace ferrolite {

inline constexpr const char* kWriterListName = "QST.LIST";
// The list holds file names, one a line; a larger file is not a list of ours and is left alone.
inline constexpr std::uintmax_t kWriterListLimit = 4 * 1024 * 1024;

// Nothing happens (false) when `mainExe` is empty or names no existing file. Otherwise every line
// equal to `tocFile` (letter case aside) is removed, `tocFile` is appended and the list is replaced
// as a whole; false when it cannot be read or written. The list keeps its line ends (CR LF or LF).
bool RegisterWithWriter(const std::filesystem::path& mainExe, const std::filesystem::path& tocFile);

}  // namespace ferrolite
