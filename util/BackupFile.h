#pragma once
// Keeping the previous copy of a file before it is replaced.
#include <filesystem>
#include <system_error>

namespace ferrolite {

// The backup name of a file: its extension replaced by ".BAK" ("FL0000040C.SPK" -> "FL0000040C.BAK").
std::filesystem::path BackupName(const std::filesystem::path& file);

// When `file` exists, an earlier backup is removed (made writable first) and the file's current
// content is kept under BackupName(file). The file itself stays where it is, so that the new
// content can then be renamed over it in one step and no moment leaves neither copy in place.
// An empty error when nothing needed keeping or the backup was made.
std::error_code BackupFile(const std::filesystem::path& file);

}  // namespace ferrolite
