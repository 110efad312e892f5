// ferrolite-cli: the headless front end over the same engine as the wizard.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CliPrompt.h"
#include "app/cli/CommandTable.h"
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/Options.h"
#include "app/cli/SignalWatcher.h"
#include "app/cli/Usage.h"

namespace ferrolite::cli {
namespace {

// A text that ends with a line break, without it (Console::Line ends every text with one).
std::string_view Body(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

int Run(const std::vector<std::string>& commandLine, Console& console) {
  CliOptions options;
  try {
    options = ParseOptions(std::span(commandLine).subspan(1));
  } catch (const CliError& e) {
    console.Error(std::string("ferrolite-cli: ") + e.what());
    console.Error("Try: ferrolite-cli help");
    return e.ExitCode();
  }
  console.SetLevel(options.verbosity);
  if (options.command == Command::Help) {
    console.Line(Body(options.helpTopic ? CommandUsage(*options.helpTopic) : UsageText()));
    return kExitOk;
  }
  if (options.command == Command::Version) {
    console.Line(Body(VersionText()));
    return kExitOk;
  }

  CliPrompt prompt(console, options.answer, options.forgetCrashes, ::isatty(STDIN_FILENO) == 1);
  platform::Platform platform;
  platform.clock = &platform::RealClock();
  platform.prompt = &prompt;
  const CommandContext context{options, commandLine, console, platform};
  try {
    return EntryOf(options.command).run(context);
  } catch (const CliError& e) {
    console.Error(std::string("ferrolite-cli: ") + e.what());
    return e.ExitCode();
  }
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
    console.emplace(StderrCanRedraw(), Verbosity::Normal);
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
