#include "app/cli/DumpToc.h"

#include <system_error>

#include "app/cli/ExitCodes.h"
#include "util/RegularFile.h"

namespace ferrolite::cli {

void LoadDumpToc(const std::filesystem::path& path, TRawToc& toc) {
  if (toc.LoadTocFile(path.string())) return;
  const RegularFile file = OpenRegularFile(path);
  if (file.problem.kind != FileProblem::Kind::None) throw CliError(kExitUsage, file.problem.Message(path));
  throw CliError(kExitUsage, path.string() + " is not a TOC file of a dump (damaged, or not written by this program)");
}

std::filesystem::path DumpFile(const std::filesystem::path& toc, const std::string& named) {
  const std::filesystem::path beside = toc.parent_path() / std::filesystem::path(named).filename();
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside;
  return named;
}

}  // namespace ferrolite::cli
