#pragma once
// Naming a job from the name the user gave, making its folder, and what its image holds already:
// the same for every front end, so that they name and resume jobs alike.
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "engine/DumpJob.h"

namespace ferrolite {

// A job that cannot be named or placed; the text names the path and the reason.
class TJobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The job called `name`: made absolute against `base` (the current folder when empty); an
// extension other than .qst (in any case) is replaced by .QST. Throws TJobError when the name
// is a folder.
TJobFiles NameJobFiles(const std::filesystem::path& name, const std::filesystem::path& base = {});
// Creates the job's folder with its parents; throws TJobError when that fails.
void CreateJobFolder(const TJobFiles& files);

// Whole 2352-byte sectors in the image; 0 when it does not exist.
std::int64_t ImageSectors(const std::filesystem::path& image);

}  // namespace ferrolite
