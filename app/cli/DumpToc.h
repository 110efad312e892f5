#pragma once
// A dump read back from its TOC file, for the commands that work on files alone (verify, export,
// show).
#include <filesystem>
#include <string>

#include "disc/U_TocObj.h"

namespace ferrolite::cli {

// Loads the TOC file; throws CliError(kExitUsage) naming why it cannot (the file itself, or what
// it holds).
void LoadDumpToc(const std::filesystem::path& path, TRawToc& toc);

// The TOC file names its files with the paths they had when the dump was made. A dump moved as
// a whole still has them beside its TOC file, so a file of that name there is taken first.
std::filesystem::path DumpFile(const std::filesystem::path& toc, const std::string& named);

}  // namespace ferrolite::cli
