#pragma once
// The command line of ferrolite-vdrive:
//   ferrolite-vdrive [-q|-v] --virtual SOURCE[,SIDECAR] [--virtual ...] (--socket PATH | [--] PATH)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::vdrive {

struct DriveSource {
  std::string source;
  std::optional<std::filesystem::path> sidecar;
};

enum class Verbosity : std::uint8_t { Quiet, Normal, Verbose };

struct VdriveOptions {
  std::filesystem::path socket;
  std::vector<DriveSource> drives;
  bool help = false;
  bool version = false;
  Verbosity verbosity = Verbosity::Normal;
};

// Exit statuses, as the usage text gives them.
inline constexpr int kExitOk = 0;             // stopped by SIGTERM, or help and version
inline constexpr int kExitFailure = 1;        // the socket or the signals could not be set up
inline constexpr int kExitUsage = 2;          // bad options, or a drive source that cannot be read
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (SIGINT)

// Throws std::invalid_argument with a message for the user.
VdriveOptions ParseVdriveOptions(const std::vector<std::string>& args);
const char* VdriveUsage();

}  // namespace ferrolite::vdrive
