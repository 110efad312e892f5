#pragma once
// The commands of ferrolite-cli; each returns the process's exit status or throws CliError.
#include <span>
#include <string>

#include "app/cli/Console.h"
#include "app/cli/Options.h"
#include "platform/Platform.h"

namespace ferrolite::cli {

struct CommandContext {
  const CliOptions& options;
  std::span<const std::string> commandLine;  // as typed, the program's name first
  Console& console;
  const platform::Platform& platform;
};

int RunDrives(const CommandContext& context);
int RunInfo(const CommandContext& context);
int RunEject(const CommandContext& context);
int RunLoad(const CommandContext& context);
int RunDump(const CommandContext& context);
int RunVerify(const CommandContext& context);
int RunExport(const CommandContext& context);
int RunShow(const CommandContext& context);
int RunDoctor(const CommandContext& context);

}  // namespace ferrolite::cli
