// ferrolite-langtool: makes language packs from a text form (see UsageText).
#include <QApplication>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/langtool/Commands.h"
#include "app/langtool/LangFileText.h"

namespace ferrolite::langtool {
namespace {

int Usage(const std::string& problem) {
  std::cerr << "ferrolite-langtool: " << problem << "\nTry: ferrolite-langtool help\n";
  return kExitBadInput;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("no command");
  const std::string& command = args[0];
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << UsageText();
    return kExitOk;
  }
  if (command == "export-base" && args.size() == 2) return ExportBase(args[1]);
  if (command == "english" && args.size() == 2) return EnglishCommand(args[1]);
  if (command == "build" && args.size() == 3) return BuildCommand(args[1], args[2]);
  if (command == "site" && args.size() >= 3)
    return SiteCommand(args[1], std::vector<std::filesystem::path>(args.begin() + 2, args.end()));
  if (command == "to-text" && args.size() == 2) return ToTextCommand(args[1], {}, std::cout);
  if (command == "to-text" && args.size() == 4 && args[2] == "--base")
    return ToTextCommand(args[1], args[3], std::cout);
  return Usage("bad command line");
}

}  // namespace
}  // namespace ferrolite::langtool

int main(int argc, char** argv) {
  using namespace ferrolite::langtool;
  // The base texts come from the real windows, which are built but never shown: no display needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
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
