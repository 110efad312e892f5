// ferrolite-cli drives: the drive list as the engine builds it, and the units that could not be
// used, with the reason.
#include "app/cli/Commands.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/Session.h"

namespace ferrolite::cli {

int RunDrives(const CommandContext& context) {
  Session session(context.platform, context.options.virtuals);
  const auto& lines = session.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) context.console.Line(std::to_string(i) + ": " + lines[i].Text);
  for (const SkippedUnit& unit : session.Skipped())
    context.console.Line("skipped: " + unit.device + ": " + unit.reason);
  if (lines.empty()) {
    context.console.Error("No CD drive found.");
    return kExitNoDrive;
  }
  return kExitOk;
}

}  // namespace ferrolite::cli
