// ferrolite-cli doctor: what keeps a real drive from working here, each problem with its fix.
#include "app/cli/Commands.h"
#include "app/cli/Doctor.h"
#include "app/cli/ExitCodes.h"

namespace ferrolite::cli {

int RunDoctor(const CommandContext& context) {
  const auto system = platform::MakeRealSgSystem();
  bool problem = false;
  for (const DoctorFinding& finding : Diagnose(*system)) {
    context.console.Line(FindingText(finding));
    problem = problem || finding.level == DoctorFinding::Level::Problem;
  }
  if (problem) return kExitNoDrive;
  context.console.Line("Nothing keeps a real drive from working here.");
  return kExitOk;
}

}  // namespace ferrolite::cli
