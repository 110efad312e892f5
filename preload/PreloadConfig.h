#pragma once
// What the preload library is told through the environment:
//   FERROLITE_VDRIVE_SOCKET  the daemon's socket
//   FERROLITE_VDRIVE_NODES   "/dev/sg7=0,/dev/sr7=0": device node path = target on the daemon
// The kind of node follows its name: sgN a SCSI generic character device, srN (or scdN) a CD-ROM
// block device, N its minor number. Entries that are not of this form are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolite::preload {

inline constexpr const char* kSocketVariable = "FERROLITE_VDRIVE_SOCKET";
inline constexpr const char* kNodesVariable = "FERROLITE_VDRIVE_NODES";

enum class NodeKind : std::uint8_t { Generic, Cdrom };

// What a node is, everything its stat answers and its ioctls need.
struct NodeIdentity {
  NodeKind kind = NodeKind::Generic;
  std::uint32_t minor = 0;
  std::uint8_t target = 0;

  bool operator==(const NodeIdentity&) const = default;
};

struct NodeSpec {
  std::string path;
  NodeIdentity identity;

  bool operator==(const NodeSpec&) const = default;
};

struct PreloadConfig {
  std::string socketPath;
  std::vector<NodeSpec> nodes;

  // The node configured at this path, or nullptr. A relative path is taken from `dirfd`
  // (AT_FDCWD: the working directory); paths compare after lexical normalisation.
  const NodeSpec* Find(int dirfd, const char* path) const;
};

std::vector<NodeSpec> ParseNodes(std::string_view text);
PreloadConfig ConfigFromEnvironment();

}  // namespace ferrolite::preload
