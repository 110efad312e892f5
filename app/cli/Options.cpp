#include "app/cli/Options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "app/cli/ExitCodes.h"
#include "util/AsciiText.h"

namespace ferrolite::cli {
namespace {

constexpr std::size_t kMaxPathLength = 4096;
constexpr std::int64_t kMaxLba = 449'999;     // 99:59:74, the end of a CD's address space
constexpr std::int64_t kMaxDriveIndex = 255;  // adapters x targets of the scan, with room
constexpr std::size_t kMaxVirtualDrives = 7;  // targets of the virtual adapter

[[noreturn]] void Bad(const std::string& message) { throw CliError(kExitUsage, message); }

// Whole text as a decimal number in [min, max]; no sign, blanks or other characters.
std::optional<std::int64_t> Number(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

void CheckPath(const std::string& option, const std::string& path) {
  if (path.empty()) Bad(option + ": empty path");
  if (path.size() > kMaxPathLength) Bad(option + ": path longer than " + std::to_string(kMaxPathLength));
}

std::optional<DriveSpec> ParseDriveSpec(const std::string& text) {
  DriveSpec spec;
  if (!text.empty() && text.front() == '/') {
    if (text.size() > kMaxPathLength) return std::nullopt;
    spec.kind = DriveSpec::Kind::Node;
    spec.node = text;
    return spec;
  }
  if (const auto index = Number(text, 0, kMaxDriveIndex)) {
    spec.index = *index;
    return spec;
  }
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) return std::nullopt;
  const auto a = Number(std::string_view(text).substr(0, first), 0, 255);
  const auto t = Number(std::string_view(text).substr(first + 1, second - first - 1), 0, 255);
  const auto l = Number(std::string_view(text).substr(second + 1), 0, 255);
  if (!a || !t || !l) return std::nullopt;
  spec.kind = DriveSpec::Kind::Address;
  spec.adapter = static_cast<std::uint8_t>(*a);
  spec.target = static_cast<std::uint8_t>(*t);
  spec.lun = static_cast<std::uint8_t>(*l);
  return spec;
}

// SOURCE[,SIDECAR], split at the last comma (a sidecar's name holds none).
VirtualSpec ParseVirtualSpec(const std::string& text) {
  VirtualSpec spec;
  const std::size_t comma = text.rfind(',');
  spec.source = text.substr(0, comma);
  CheckPath("--virtual", spec.source);
  if (comma != std::string::npos) {
    const std::string sidecar = text.substr(comma + 1);
    CheckPath("--virtual (sidecar)", sidecar);
    spec.sidecar = sidecar;
  }
  return spec;
}

std::uint8_t ParseSpeed(const std::string& option, const std::string& text) {
  if (ToLowerAscii(text) == "max") return kMaxSpeedFactor;
  const auto factor = Number(text, 1, kMaxSpeedFactor);
  if (!factor) Bad(option + ": expected a speed factor from 1 to 255, or \"max\", not \"" + text + "\"");
  return static_cast<std::uint8_t>(*factor);
}

const std::map<std::string, Command, std::less<>> kCommands{
    {"help", Command::Help},     {"drives", Command::Drives}, {"info", Command::Info},
    {"dump", Command::Dump},     {"eject", Command::Eject},   {"load", Command::Load},
    {"verify", Command::Verify}, {"export", Command::Export}, {"show", Command::Show}};

// The options each command takes (--virtual and --drive are common to all but help and verify,
// which works on files alone).
const std::set<std::string, std::less<>> kDumpOptions{"--out",       "--method", "--sub",         "--alt-read",
                                                      "--cue",       "--resume", "--adapt-speed", "--min-speed",
                                                      "--max-speed", "--answer", "--overwrite",   "--no-hashes"};
const std::set<std::string, std::less<>> kVerifyOptions{"--picture"};
const std::set<std::string, std::less<>> kExportOptions{"--to", "--split"};
const std::set<std::string, std::less<>> kShowOptions{"--json"};
const std::set<std::string, std::less<>> kFlags{
    "--sub",  "--alt-read",       "--cue",       "--adapt-speed", "--overwrite",
    "--help", "--forget-crashes", "--no-hashes", "--split",       "--json"};
const std::set<std::string, std::less<>> kValued{"--virtual",   "--drive",     "--out",    "--method",  "--resume",
                                                 "--min-speed", "--max-speed", "--answer", "--picture", "--to"};

class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  CliOptions Run() {
    std::optional<Command> command;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const std::string& arg = args_[i];
      if (arg == "-h") {
        help_ = true;
        continue;
      }
      if (arg.size() < 2 || arg.substr(0, 2) != "--") {
        // verify takes the TOC file it verifies.
        if (command == Command::Verify && opts_.verifyToc.empty()) {
          CheckPath("verify", arg);
          opts_.verifyToc = arg;
          continue;
        }
        // export and show take the TOC file they read.
        if ((command == Command::Export || command == Command::Show) && opts_.tocFile.empty()) {
          CheckPath("the TOC file", arg);
          opts_.tocFile = arg;
          continue;
        }
        if (command) Bad("unexpected argument \"" + arg + "\" (one command at a time)");
        const auto it = kCommands.find(arg);
        if (it == kCommands.end()) Bad("unknown command \"" + arg + "\"");
        command = it->second;
        continue;
      }
      std::string name = arg;
      std::optional<std::string> value;
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      if (kFlags.contains(name)) {
        if (value) Bad(name + " takes no value");
      } else if (!kValued.contains(name)) {
        Bad("unknown option " + name);
      } else if (!value) {
        if (i + 1 >= args_.size()) Bad(name + " needs a value");
        value = args_[++i];
      }
      Take(name, value.value_or(""));
    }
    if (help_) {
      opts_.command = Command::Help;
      return opts_;
    }
    if (!command) Bad("no command given");
    opts_.command = *command;
    CheckFits();
    return opts_;
  }

 private:
  void Once(const std::string& name) {
    if (!seen_.insert(name).second) Bad(name + " given twice");
  }

  void Take(const std::string& name, const std::string& value) {
    if (name != "--virtual") Once(name);
    if (name == "--help") {
      help_ = true;
    } else if (name == "--virtual") {
      if (opts_.virtuals.size() >= kMaxVirtualDrives)
        Bad("--virtual: at most " + std::to_string(kMaxVirtualDrives) + " virtual drives");
      opts_.virtuals.push_back(ParseVirtualSpec(value));
    } else if (name == "--drive") {
      opts_.drive = ParseDriveSpec(value);
      if (!opts_.drive) Bad("--drive: expected a list index, an H:T:L address or a device node, not \"" + value + "\"");
    } else if (name == "--out") {
      CheckPath(name, value);
      opts_.out = value;
    } else if (name == "--method") {
      const std::string m = ToLowerAscii(value);
      if (m == "nibble") {
        opts_.method = kMethodNibble;
      } else if (m == "gaps") {
        opts_.method = kMethodGaps;
      } else {
        Bad("--method: expected nibble or gaps, not \"" + value + "\"");
      }
    } else if (name == "--forget-crashes") {
      opts_.forgetCrashes = true;
    } else if (name == "--sub") {
      opts_.sub = true;
    } else if (name == "--alt-read") {
      opts_.altRead = true;
    } else if (name == "--cue") {
      opts_.cue = true;
    } else if (name == "--no-hashes") {
      opts_.hashes = false;
    } else if (name == "--overwrite") {
      opts_.existing = TExistingImage::Overwrite;
    } else if (name == "--adapt-speed") {
      opts_.adaptSpeed = true;
    } else if (name == "--min-speed") {
      opts_.minSpeed = ParseSpeed(name, value);
    } else if (name == "--max-speed") {
      opts_.maxSpeed = ParseSpeed(name, value);
    } else if (name == "--resume") {
      if (ToLowerAscii(value) == "auto") {
        opts_.resume = TJobStart::ResumeAuto;
      } else if (const auto lba = Number(value, 0, kMaxLba)) {
        opts_.resume = TJobStart::ResumeAt;
        opts_.resumeSector = static_cast<std::int32_t>(*lba);
      } else {
        Bad("--resume: expected auto or a sector number from 0 to " + std::to_string(kMaxLba) + ", not \"" + value +
            "\"");
      }
    } else if (name == "--to") {
      const std::string to = ToLowerAscii(value);
      if (to == "cue") {
        opts_.exportTo = ExportFormat::Cue;
      } else if (to == "ccd") {
        opts_.exportTo = ExportFormat::Ccd;
      } else if (to == "toc") {
        opts_.exportTo = ExportFormat::Toc;
      } else {
        Bad("--to: expected cue, ccd or toc, not \"" + value + "\"");
      }
    } else if (name == "--split") {
      opts_.split = true;
    } else if (name == "--json") {
      opts_.json = true;
    } else if (name == "--picture") {
      CheckPath(name, value);
      opts_.picture = value;
    } else if (name == "--answer") {
      const std::string a = ToLowerAscii(value);
      if (a == "yes") {
        opts_.answer = platform::PromptAnswer::Yes;
      } else if (a == "no") {
        opts_.answer = platform::PromptAnswer::No;
      } else if (a == "cancel") {
        opts_.answer = platform::PromptAnswer::Cancel;
      } else {
        Bad("--answer: expected yes, no or cancel, not \"" + value + "\"");
      }
    } else {
      Bad("unknown option " + name);
    }
  }

  // Options that mean nothing to the command are refused rather than ignored.
  void CheckFits() const {
    const bool exporting = opts_.command == Command::Export;
    using OwnOptions = std::pair<const std::set<std::string, std::less<>>*, Command>;
    const std::array<OwnOptions, 2> own{{{&kExportOptions, Command::Export}, {&kShowOptions, Command::Show}}};
    for (const auto& [options, command] : own)
      for (const std::string& name : seen_)
        if (options->contains(name) && opts_.command != command) Bad(name + " does not go with this command");
    if (exporting || opts_.command == Command::Show) {
      if (!opts_.virtuals.empty() || seen_.contains("--drive"))
        Bad("export and show read the files of a dump, no drive");
      if (opts_.tocFile.empty()) Bad("export and show need the TOC file of a dump (FILE.QST)");
    }
    if (exporting) {
      if (!seen_.contains("--to")) Bad("export needs --to cue, ccd or toc");
      if (opts_.split && opts_.exportTo == ExportFormat::Ccd) Bad("--split does not go with --to ccd (one raw image)");
    }
    if (opts_.command != Command::Verify) {
      for (const std::string& name : seen_)
        if (kVerifyOptions.contains(name)) Bad(name + " only goes with verify");
    } else {
      if (!opts_.virtuals.empty()) Bad("--virtual does not go with verify: it reads the files of a dump");
      if (seen_.contains("--drive")) Bad("--drive does not go with verify: it reads the files of a dump");
      if (opts_.verifyToc.empty()) Bad("verify needs the TOC file of a dump (FILE.QST)");
    }
    if (opts_.command != Command::Dump) {
      for (const std::string& name : seen_)
        if (kDumpOptions.contains(name) && !(exporting && name == "--out")) Bad(name + " only goes with dump");
      return;
    }
    if (opts_.out.empty()) Bad("dump needs --out FILE.QST");
    if ((seen_.contains("--min-speed") || seen_.contains("--max-speed")) && !opts_.adaptSpeed)
      Bad("--min-speed and --max-speed bound --adapt-speed: give it too");
    if (opts_.minSpeed > opts_.maxSpeed) Bad("--min-speed is above --max-speed");
  }

  std::span<const std::string> args_;
  CliOptions opts_;
  std::set<std::string, std::less<>> seen_;
  bool help_ = false;
};

}  // namespace

CliOptions ParseOptions(std::span<const std::string> args) { return Parser(args).Run(); }

}  // namespace ferrolite::cli
