#include "app/cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <set>
#include <string_view>

#include "app/cli/CommandTable.h"
#include "app/cli/ExitCodes.h"
#include "util/AsciiText.h"
#include "util/LongOptions.h"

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
  if (std::count(text.begin(), text.end(), ':') == 3) {
    std::string_view rest(text);
    for (std::uint32_t& part : spec.scsi) {
      const std::size_t colon = rest.find(':');
      const auto value = Number(rest.substr(0, colon), 0, UINT32_MAX);
      if (!value) return std::nullopt;
      part = static_cast<std::uint32_t>(*value);
      rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    spec.kind = DriveSpec::Kind::ScsiAddress;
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

// The long options; those with a short form return its letter, the others a code of their own.
enum LongOnly : int {
  kOptVirtual = 256,
  kOptForgetCrashes,
  kOptSub,
  kOptAltRead,
  kOptCue,
  kOptOverwrite,
  kOptNoHashes,
  kOptAdaptSpeed,
  kOptMinSpeed,
  kOptMaxSpeed,
  kOptJson,
  kOptTo,
  kOptSplit,
};

constexpr std::array<option, 25> kLongOptions{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"virtual", required_argument, nullptr, kOptVirtual},
    {"drive", required_argument, nullptr, 'd'},
    {"forget-crashes", no_argument, nullptr, kOptForgetCrashes},
    {"out", required_argument, nullptr, 'o'},
    {"method", required_argument, nullptr, 'm'},
    {"sub", no_argument, nullptr, kOptSub},
    {"alt-read", no_argument, nullptr, kOptAltRead},
    {"cue", no_argument, nullptr, kOptCue},
    {"resume", required_argument, nullptr, 'r'},
    {"overwrite", no_argument, nullptr, kOptOverwrite},
    {"no-hashes", no_argument, nullptr, kOptNoHashes},
    {"speed", required_argument, nullptr, 's'},
    {"adapt-speed", no_argument, nullptr, kOptAdaptSpeed},
    {"min-speed", required_argument, nullptr, kOptMinSpeed},
    {"max-speed", required_argument, nullptr, kOptMaxSpeed},
    {"answer", required_argument, nullptr, 'a'},
    {"picture", required_argument, nullptr, 'p'},
    {"json", no_argument, nullptr, kOptJson},
    {"to", required_argument, nullptr, kOptTo},
    {"split", no_argument, nullptr, kOptSplit},
    {nullptr, 0, nullptr, 0},
}};
// ':' first: a missing value is reported apart from an unknown option.
constexpr const char* kShortOptions = ":hVqvd:o:m:r:s:a:p:";

// The name an option code stands for, as the messages give it ("--drive").
std::string LongName(int code) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  return std::string("-") + static_cast<char>(code);
}

// Options that only mean something to one command, and those that go with several.
const std::set<std::string, std::less<>> kDumpOptions{
    "--out",       "--method",    "--sub",    "--alt-read",  "--cue",       "--resume", "--adapt-speed",
    "--min-speed", "--max-speed", "--answer", "--overwrite", "--no-hashes", "--speed"};
const std::set<std::string, std::less<>> kVerifyOptions{"--picture"};
const std::set<std::string, std::less<>> kExportOptions{"--to", "--split"};
const std::set<Command> kJsonCommands{Command::Drives, Command::Info, Command::Dump, Command::Show};
// Commands that work on files or the system alone, without a drive of the pass-through service.
const std::set<Command> kNoDriveCommands{Command::Verify, Command::Export, Command::Show,
                                         Command::Doctor, Command::Help,   Command::Version};

class Parser {
 public:
  explicit Parser(std::span<const std::string> args) : args_(args) {}

  CliOptions Run() {
    const std::vector<std::string> operands =
        ParseLongOptions("ferrolite-cli", args_, kShortOptions, kLongOptions.data(),
                         [this](int code, const char* value, std::string_view current) {
                           if (code == ':') Bad(LongName(optopt) + " needs a value");
                           if (code == '?') Unknown(current);
                           Take(code, value != nullptr ? std::string(value) : std::string());
                         });
    return Finish(operands);
  }

 private:
  // getopt_long leaves `optopt` at the option's code when a value came where none goes, and at 0
  // for a long option it does not know; a short one it does not know is in `optopt` itself.
  [[noreturn]] static void Unknown(std::string_view current) {
    if (current.size() > 2 && current.substr(0, 2) == "--") {
      const std::string name(current.substr(0, current.find('=')));
      if (optopt != 0 && current.find('=') != std::string_view::npos) Bad(name + " takes no value");
      Bad("unknown option " + name);
    }
    Bad("unknown option -" + std::string(1, static_cast<char>(optopt)));
  }

  void Once(const std::string& name) {
    if (!seen_.insert(name).second) Bad(name + " given twice");
  }

  void Take(int code, const std::string& value) {
    const std::string name = LongName(code);
    if (code != kOptVirtual && code != 'v' && code != 'q') Once(name);
    switch (code) {
      case 'h':
        help_ = true;
        break;
      case 'V':
        version_ = true;
        break;
      case 'q':
        opts_.verbosity = Verbosity::Quiet;
        break;
      case 'v':
        opts_.verbosity = Verbosity::Verbose;
        break;
      case kOptVirtual:
        if (opts_.virtuals.size() >= kMaxVirtualDrives)
          Bad("--virtual: at most " + std::to_string(kMaxVirtualDrives) + " virtual drives");
        opts_.virtuals.push_back(ParseVirtualSpec(value));
        break;
      case 'd':
        opts_.drive = ParseDriveSpec(value);
        if (!opts_.drive)
          Bad("--drive: expected a list index, an H:T:L or H:C:T:L address or a device node, not \"" + value + "\"");
        break;
      case 'o':
        CheckPath(name, value);
        opts_.out = value;
        break;
      case 'm':
        TakeMethod(value);
        break;
      case kOptForgetCrashes:
        opts_.forgetCrashes = true;
        break;
      case kOptSub:
        opts_.sub = true;
        break;
      case kOptAltRead:
        opts_.altRead = true;
        break;
      case kOptCue:
        opts_.cue = true;
        break;
      case kOptNoHashes:
        opts_.hashes = false;
        break;
      case kOptOverwrite:
        opts_.existing = TExistingImage::Overwrite;
        break;
      case kOptAdaptSpeed:
        opts_.adaptSpeed = true;
        break;
      case kOptMinSpeed:
        opts_.minSpeed = ParseSpeed(name, value);
        break;
      case kOptMaxSpeed:
        opts_.maxSpeed = ParseSpeed(name, value);
        break;
      case 's':
        opts_.speed = ParseSpeed(name, value);
        break;
      case 'r':
        TakeResume(value);
        break;
      case 'p':
        CheckPath(name, value);
        opts_.picture = value;
        break;
      case 'a':
        TakeAnswer(value);
        break;
      case kOptJson:
        opts_.json = true;
        break;
      case kOptTo:
        TakeExportFormat(value);
        break;
      case kOptSplit:
        opts_.split = true;
        break;
      default:
        Bad("unknown option " + name);
    }
  }

  void TakeMethod(const std::string& value) {
    const std::string m = ToLowerAscii(value);
    if (m == "nibble") {
      opts_.method = kMethodNibble;
    } else if (m == "gaps") {
      opts_.method = kMethodGaps;
    } else {
      Bad("--method: expected nibble or gaps, not \"" + value + "\"");
    }
  }

  void TakeExportFormat(const std::string& value) {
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
  }

  void TakeResume(const std::string& value) {
    if (ToLowerAscii(value) == "auto") {
      opts_.resume = TJobStart::ResumeAuto;
    } else if (const auto lba = Number(value, 0, kMaxLba)) {
      opts_.resume = TJobStart::ResumeAt;
      opts_.resumeSector = static_cast<std::int32_t>(*lba);
    } else {
      Bad("--resume: expected auto or a sector number from 0 to " + std::to_string(kMaxLba) + ", not \"" + value +
          "\"");
    }
  }

  void TakeAnswer(const std::string& value) {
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
  }

  // The operands: the command, then what it takes (help: a command; verify, export and show: the
  // TOC file).
  CliOptions Finish(const std::vector<std::string>& operands) {
    std::size_t next = 0;
    std::optional<Command> command;
    if (next < operands.size()) {
      const CommandEntry* entry = FindCommand(operands[next]);
      if (entry == nullptr) Bad("unknown command \"" + operands[next] + "\"");
      command = entry->command;
      ++next;
    }
    if (command == Command::Help && next < operands.size()) {
      const CommandEntry* topic = FindCommand(operands[next]);
      if (topic == nullptr) Bad("help: unknown command \"" + operands[next] + "\"");
      opts_.helpTopic = topic->command;
      ++next;
    } else if (command == Command::Verify && next < operands.size()) {
      CheckPath("verify", operands[next]);
      opts_.verifyToc = operands[next];
      ++next;
    } else if ((command == Command::Export || command == Command::Show) && next < operands.size()) {
      CheckPath("the TOC file", operands[next]);
      opts_.tocFile = operands[next];
      ++next;
    }
    if (next < operands.size()) Bad("unexpected argument \"" + operands[next] + "\" (one command at a time)");
    if (version_) {
      opts_.command = Command::Version;
      return opts_;
    }
    if (help_) {
      // `dump --help` is the help of dump.
      if (command && command != Command::Help) opts_.helpTopic = command;
      opts_.command = Command::Help;
      return opts_;
    }
    if (!command) Bad("no command given");
    opts_.command = *command;
    CheckFits();
    return opts_;
  }

  // Options that mean nothing to the command are refused rather than ignored.
  void CheckFits() const {
    if (opts_.command != Command::Verify) {
      for (const std::string& name : seen_)
        if (kVerifyOptions.contains(name)) Bad(name + " only goes with verify");
    } else {
      if (opts_.verifyToc.empty()) Bad("verify needs the TOC file of a dump (FILE.QST)");
    }
    if (kNoDriveCommands.contains(opts_.command)) {
      const std::string what(EntryOf(opts_.command).name);
      if (!opts_.virtuals.empty()) Bad("--virtual does not go with " + what + ": it uses no drive of the list");
      if (seen_.contains("--drive")) Bad("--drive does not go with " + what + ": it uses no drive of the list");
      if (opts_.forgetCrashes) Bad("--forget-crashes does not go with " + what + ": it uses no drive of the list");
    }
    if (opts_.json && !kJsonCommands.contains(opts_.command))
      Bad("--json goes with drives, info, dump and show, not " + std::string(EntryOf(opts_.command).name));
    const bool exporting = opts_.command == Command::Export;
    if (!exporting) {
      for (const std::string& name : seen_)
        if (kExportOptions.contains(name)) Bad(name + " does not go with this command");
    } else {
      if (!seen_.contains("--to")) Bad("export needs --to cue, ccd or toc");
      if (opts_.split && opts_.exportTo == ExportFormat::Ccd) Bad("--split does not go with --to ccd (one raw image)");
    }
    if ((exporting || opts_.command == Command::Show) && opts_.tocFile.empty())
      Bad("export and show need the TOC file of a dump (FILE.QST)");
    if (opts_.command != Command::Dump) {
      for (const std::string& name : seen_)
        if (kDumpOptions.contains(name) && !(exporting && name == "--out")) Bad(name + " only goes with dump");
      return;
    }
    if (opts_.out.empty()) Bad("dump needs --out FILE.QST");
    if (opts_.speed && (opts_.adaptSpeed || seen_.contains("--min-speed") || seen_.contains("--max-speed")))
      Bad("--speed is one fixed speed: it does not go with --adapt-speed, --min-speed or --max-speed");
    if ((seen_.contains("--min-speed") || seen_.contains("--max-speed")) && !opts_.adaptSpeed)
      Bad("--min-speed and --max-speed bound --adapt-speed: give it too");
    if (opts_.minSpeed > opts_.maxSpeed) Bad("--min-speed is above --max-speed");
  }

  std::span<const std::string> args_;
  CliOptions opts_;
  std::set<std::string, std::less<>> seen_;
  bool help_ = false;
  bool version_ = false;
};

}  // namespace

CliOptions ParseOptions(std::span<const std::string> args) { return Parser(args).Run(); }

}  // namespace ferrolite::cli
