// ferrolite-langtool: makes language packs from a text form (see UsageText).
#include <QApplication>
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/langtool/Commands.h"
#include "app/langtool/LangFileText.h"
#include "util/LongOptions.h"

namespace ferrolite::langtool {
namespace {

enum class Verbosity : std::uint8_t { Quiet, Normal, Verbose };

struct Invocation {
  bool help = false;
  bool version = false;
  Verbosity verbosity = Verbosity::Normal;
  std::filesystem::path base;         // to-text --base
  std::vector<std::string> operands;  // the command and its files
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::array<option, 6> kLongOptions{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"base", required_argument, nullptr, 'b'},
    {nullptr, 0, nullptr, 0},
}};

Invocation Parse(std::span<const std::string> args) {
  Invocation in;
  in.operands = ParseLongOptions(
      "ferrolite-langtool", args, ":hVqvb:", kLongOptions.data(),
      [&in](int code, const char* value, std::string_view argument) {
        const std::string current(argument);
        switch (code) {
          case 'h':
            in.help = true;
            break;
          case 'V':
            in.version = true;
            break;
          case 'q':
            in.verbosity = Verbosity::Quiet;
            break;
          case 'v':
            in.verbosity = Verbosity::Verbose;
            break;
          case 'b':
            if (!in.base.empty()) throw UsageError("--base given twice");
            in.base = value;
            break;
          case ':':
            throw UsageError((optopt == 'b' ? std::string("--base") : "-" + std::string(1, static_cast<char>(optopt))) +
                             " needs a value");
          default:
            if (current.rfind("--", 0) == 0) throw UsageError("unknown option " + current.substr(0, current.find('=')));
            throw UsageError("unknown option -" + std::string(1, static_cast<char>(optopt)));
        }
      });
  return in;
}

int Run(const Invocation& in) {
  if (in.version) {
    std::cout << "ferrolite-langtool " FERROLITE_VERSION "\n";
    return kExitOk;
  }
  const auto& args = in.operands;
  if (in.help || (!args.empty() && args[0] == "help")) {
    std::cout << UsageText();
    return kExitOk;
  }
  if (args.empty()) throw UsageError("no command");
  const std::string& command = args[0];
  if (!in.base.empty() && command != "to-text") throw UsageError("--base only goes with to-text");
  // What a command wrote, on standard error: standard output carries only to-text's text.
  const auto wrote = [&in](const std::string& file) {
    if (in.verbosity != Verbosity::Quiet) std::cerr << "ferrolite-langtool: wrote " << file << "\n";
  };
  if (command == "export-base" && args.size() == 2) {
    const int status = ExportBase(args[1]);
    wrote(args[1]);
    return status;
  }
  if (command == "english" && args.size() == 2) {
    const int status = EnglishCommand(args[1]);
    wrote(args[1]);
    return status;
  }
  if (command == "build" && args.size() == 3) {
    if (in.verbosity == Verbosity::Verbose) std::cerr << "ferrolite-langtool: reading " << args[1] << "\n";
    const int status = BuildCommand(args[1], args[2]);
    wrote(args[2]);
    return status;
  }
  if (command == "site" && args.size() >= 3) {
    const int status = SiteCommand(args[1], std::vector<std::filesystem::path>(args.begin() + 2, args.end()));
    wrote(args[1]);
    return status;
  }
  if (command == "to-text" && args.size() == 2) return ToTextCommand(args[1], in.base, std::cout);
  throw UsageError("bad command line");
}

}  // namespace
}  // namespace ferrolite::langtool

int main(int argc, char** argv) {
  using namespace ferrolite::langtool;
  // The base texts come from the real windows, which are built but never shown: no display needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  try {
    const Invocation invocation = Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    // Only the commands that build the windows need an application object; the others stay
    // clear of Qt's start-up (and its messages on standard error).
    std::optional<QApplication> app;
    if (!invocation.help && !invocation.version && !invocation.operands.empty() &&
        (invocation.operands[0] == "export-base" || invocation.operands[0] == "english"))
      app.emplace(argc, argv);
    return Run(invocation);
  } catch (const UsageError& e) {
    std::cerr << "ferrolite-langtool: " << e.what() << "\nTry: ferrolite-langtool help\n";
    return kExitBadInput;
  } catch (const LangToolIoError& e) {
    std::cerr << "ferrolite-langtool: " << e.what() << "\n";
    return kExitFailed;
  } catch (const LangToolError& e) {
    std::cerr << "ferrolite-langtool: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    std::cerr << "ferrolite-langtool: " << e.what() << "\n";
    return kExitFailed;
  }
}
