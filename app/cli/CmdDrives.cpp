// ferrolite-cli drives: the drive list as the engine builds it, and the units that could not be
// used, with the reason.
#include <nlohmann/json.hpp>

#include "app/cli/Commands.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/JsonOutput.h"
#include "app/cli/Session.h"

namespace ferrolite::cli {

int RunDrives(const CommandContext& context) {
  Session session(context.platform, context.options.virtuals);
  const std::size_t count = session.Lines().size();
  const std::vector<SkippedUnit> skipped = session.Skipped();
  if (context.options.json) {
    nlohmann::json drives = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) drives.push_back(DriveJson(session.View(i)));
    nlohmann::json left = nlohmann::json::array();
    for (const SkippedUnit& unit : skipped) left.push_back({{"device", unit.device}, {"reason", unit.reason}});
    PrintJson(context.console, {{"drives", std::move(drives)}, {"skipped", std::move(left)}});
  } else {
    for (std::size_t i = 0; i < count; ++i) context.console.Line(DriveLineText(session.View(i)));
    for (const SkippedUnit& unit : skipped) context.console.Line("skipped: " + unit.device + ": " + unit.reason);
  }
  if (count == 0) {
    context.console.Error("No CD drive found (ferrolite-cli doctor tells what keeps a drive from showing).");
    return kExitNoDrive;
  }
  return kExitOk;
}

}  // namespace ferrolite::cli
