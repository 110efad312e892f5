// ferrolite-cli: the headless front end over the same engine as the wizard.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CliPrompt.h"
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/Options.h"
#include "app/cli/SignalWatcher.h"
#include "app/cli/Usage.h"

namespace ferrolite::cli {
namespace {

int Run(const std::vector<std::string>& commandLine, Console& console) {
  CliOptions options;
  try {
    options = ParseOptions(std::span(commandLine).subspan(1));
  } catch (const CliError& e) {
    console.Error(std::string("ferrolite-cli: ") + e.what());
    console.Error("Try: ferrolite-cli help");
    return e.ExitCode();
  }
  if (options.command == Command::Help) {
    std::string_view text = UsageText();
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      console.Line(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return kExitOk;
  }

  CliPrompt prompt(console, options.answer, options.forgetCrashes, ::isatty(STDIN_FILENO) == 1);
  platform::Platform platform;
  platform.clock = &platform::RealClock();
  platform.prompt = &prompt;
  const CommandContext context{options, commandLine, console, platform};
  try {
    switch (options.command) {
      case Command::Drives:
        return RunDrives(context);
      case Command::Info:
        return RunInfo(context);
      case Command::Eject:
        return RunEject(context);
      case Command::Load:
        return RunLoad(context);
      case Command::Dump:
        return RunDump(context);
      case Command::Verify:
        return RunVerify(context);
      case Command::Export:
        return RunExport(context);
      case Command::Show:
        return RunShow(context);
      case Command::Help:
        break;
    }
  } catch (const CliError& e) {
    console.Error(std::string("ferrolite-cli: ") + e.what());
    return e.ExitCode();
  }
  return kExitOk;
}

}  // namespace
}  // namespace ferrolite::cli

int main(int argc, char** argv) {
  using namespace ferrolite::cli;
  IgnoreWriteSignals();
  std::vector<std::string> commandLine(argv, argv + argc);
  if (commandLine.empty()) commandLine.emplace_back("ferrolite-cli");
  std::optional<Console> console;
  try {
    console.emplace(::isatty(STDOUT_FILENO) == 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ferrolite-cli: unexpected failure: %s\n", e.what());
    return kExitNoDrive;
  }
  WakeQuestionsOnSignal(console->QuestionWakeFd());
  try {
    return Run(commandLine, *console);
  } catch (const std::exception& e) {
    console->Error(std::string("ferrolite-cli: unexpected failure: ") + e.what());
    return kExitNoDrive;
  }
}
