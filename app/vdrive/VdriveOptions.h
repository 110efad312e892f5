#pragma once
// The command line of ferrolite-vdrive:
//   ferrolite-vdrive --socket PATH --virtual SOURCE[,SIDECAR] [--virtual ...]
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrolite::vdrive {

struct DriveSource {
  std::string source;
  std::optional<std::filesystem::path> sidecar;
};

struct VdriveOptions {
  std::filesystem::path socket;
  std::vector<DriveSource> drives;
  bool help = false;
};

// Throws std::invalid_argument with a message for the user.
VdriveOptions ParseVdriveOptions(const std::vector<std::string>& args);
const char* VdriveUsage();

}  // namespace ferrolite::vdrive
