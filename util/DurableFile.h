#pragma once
// Replacing a whole file so that a crash or a full disk leaves either the old file or the new one,
// never a mix: a temporary file beside it, fsync, rename over it, fsync of the folder.
#include <filesystem>
#include <string_view>

namespace ferrolite {

// Keeps the old file's permission bits (0600 for a new file). False, with the old file untouched
// and the temporary file removed, when any step fails.
bool ReplaceFileDurably(const std::filesystem::path& file, std::string_view text);

}  // namespace ferrolite
