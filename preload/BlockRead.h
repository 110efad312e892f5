#pragma once
// A CD-ROM node read as a block device of 2048-byte blocks, as the kernel's CD-ROM driver shows a
// disc: the data sectors' user data, EIO at an audio sector or one that cannot be read.
#include <cstdint>
#include <optional>
#include <span>

#include "preload/PreloadConfig.h"
#include "preload/SgIoctl.h"

namespace ferrolite::preload {

inline constexpr std::uint32_t kBlockSize = 2048;

// The result of a read, write or seek: the count or position; -1 with `error`.
struct IoOutcome {
  std::int64_t result = 0;
  int error = 0;

  bool operator==(const IoOutcome&) const = default;
};

// Blocks on the disc (READ CAPACITY): 0 when the drive has no disc ready, none when the drive or
// the daemon fails otherwise.
std::optional<std::uint64_t> CapacityBlocks(NodeSettings& settings, int fd, const NodeIdentity& node);

// Bytes from `offset` on into `out`: all of them, those before the first block that cannot be
// read (a short count), 0 at or past the end of the disc, or EIO when the first block fails.
IoOutcome ReadUserData(NodeSettings& settings, int fd, const NodeIdentity& node, std::uint64_t offset,
                       std::span<std::uint8_t> out);

}  // namespace ferrolite::preload
