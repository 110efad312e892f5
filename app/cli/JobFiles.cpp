#include "app/cli/JobFiles.h"

#include "app/cli/ExitCodes.h"

namespace ferrolite::cli {

JobFiles NameJobFiles(const std::filesystem::path& out) {
  try {
    return ferrolite::NameJobFiles(out);
  } catch (const TJobError& e) {
    throw CliError(kExitUsage, std::string("--out: ") + e.what());
  }
}

void MakeJobFolder(const JobFiles& files) {
  try {
    ferrolite::CreateJobFolder(files);
  } catch (const TJobError& e) {
    throw CliError(kExitUsage, e.what());
  }
}

}  // namespace ferrolite::cli
