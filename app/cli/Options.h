#pragma once
// The command line: one command and its options, checked before any drive is touched.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cli/Console.h"
#include "engine/DumpJob.h"

#include "platform/Prompt.h"

namespace ferrolite::cli {

enum class Command { Help, Version, Drives, Info, Dump, Eject, Load, Verify, Export, Show, Doctor };

// export --to: the descriptor (and data files) of the exported set.
enum class ExportFormat { Cue, Ccd, Toc };

// --virtual SOURCE[,SIDECAR]: "demo", "empty" (a drive without a disc) or a CUE sheet.
struct VirtualSpec {
  std::string source;
  std::optional<std::filesystem::path> sidecar;
};

// --drive: a list index, an adapter:target:lun address of the list, the kernel's
// host:channel:target:lun of a real drive, or a device node.
struct DriveSpec {
  enum class Kind { Index, Address, ScsiAddress, Node };
  Kind kind = Kind::Index;
  std::int64_t index = 0;
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::array<std::uint32_t, 4> scsi{};  // host, channel, target, lun
  std::string node;
};

inline constexpr std::int32_t kMethodNibble = 0;
inline constexpr std::int32_t kMethodGaps = 1;
inline constexpr std::uint8_t kMaxSpeedFactor = 255;

struct CliOptions {
  Command command = Command::Help;
  std::optional<Command> helpTopic;  // help COMMAND
  Verbosity verbosity = Verbosity::Normal;
  bool json = false;  // results as one JSON document
  std::vector<VirtualSpec> virtuals;
  std::optional<DriveSpec> drive;
  bool forgetCrashes = false;  // answer Retry to the question about drives that crashed a probe
  // dump
  std::filesystem::path out;
  std::int32_t method = kMethodNibble;
  bool sub = false;
  bool altRead = false;
  bool cue = false;
  bool adaptSpeed = false;
  std::optional<std::uint8_t> speed;  // --speed: one fixed factor for the whole run
  std::uint8_t minSpeed = 1;
  std::uint8_t maxSpeed = kMaxSpeedFactor;
  TJobStart resume = TJobStart::NewImage;
  std::int32_t resumeSector = 0;
  TExistingImage existing = TExistingImage::Keep;  // --overwrite
  bool hashes = true;                              // --no-hashes turns them off
  std::optional<platform::PromptAnswer> answer;
  // verify
  std::filesystem::path verifyToc;
  std::optional<std::filesystem::path> picture;
  // export and show: the dump's TOC file; export writes into `out` (a folder), beside it by default
  std::filesystem::path tocFile;
  ExportFormat exportTo = ExportFormat::Cue;
  bool split = false;
};

// Throws CliError with kExitUsage, naming the offending argument. `args` excludes the program name.
// Options may come before or after the command; "--" ends them (a TOC file named "-x.QST").
CliOptions ParseOptions(std::span<const std::string> args);

}  // namespace ferrolite::cli
