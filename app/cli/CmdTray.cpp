// ferrolite-cli eject and load: the tray of the selected drive.
#include "app/cli/Commands.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/Session.h"

namespace ferrolite::cli {

int RunEject(const CommandContext& context) {
  Session session(context.platform, context.options.virtuals);
  session.Select(context.options.drive);
  TCdDrive& drive = session.Drive();
  drive.LockMedium(0);  // a prevented removal would hold the tray shut
  if (!drive.Eject()) {
    context.console.Error("Problem: the CD might be stuck in the drive.");
    return kExitNoDrive;
  }
  context.console.Line("Tray opened.");
  return kExitOk;
}

int RunLoad(const CommandContext& context) {
  Session session(context.platform, context.options.virtuals);
  session.Select(context.options.drive);
  if (!session.Drive().LoadMedium(false)) {
    context.console.Error("Can't load or detect the CD.");
    return kExitNoDrive;
  }
  context.console.Line("Tray closed.");
  return kExitOk;
}

}  // namespace ferrolite::cli
