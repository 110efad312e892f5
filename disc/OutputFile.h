#pragma once
// Output files that replace an earlier version of themselves (TOC file, CUE sheet).
#include <filesystem>
#include <fstream>

namespace ferrolite {

// Removes an existing file at `path` and opens `out` on a new, empty one in binary mode. Refuses (false,
// nothing changed) a file that is read-only (no owner write permission, or not writable by this
// process), anything that is not a file, and a file that cannot be removed; false also when the new
// file cannot be created.
bool OpenReplacingFile(const std::filesystem::path& path, std::ofstream& out);

}  // namespace ferrolite
