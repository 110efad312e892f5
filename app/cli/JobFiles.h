#pragma once
// The files of one dump, all named after the job's TOC file: FILE.QST, with FILE.QSI (image),
// FILE.QSS (sub-channel), FILE.CUE, the sector map, the log and the hashes beside it. The naming
// is the engine's (the wizard names jobs alike); here its refusals become the command's errors.
#include <filesystem>

#include "engine/JobFiles.h"

namespace ferrolite::cli {

using JobFiles = TJobFiles;
using ferrolite::ImageSectors;

// The job from --out: an extension other than .qst (in any case) is replaced by .QST. Throws
// CliError(kExitUsage) when --out names a folder.
JobFiles NameJobFiles(const std::filesystem::path& out);
// Creates the job's folder with its parents; throws CliError(kExitUsage) when that fails.
void MakeJobFolder(const JobFiles& files);

}  // namespace ferrolite::cli
