#pragma once
// How a configured node looks to the programs: the stat answer of a device node, and the descriptor
// that stands for an open node. That descriptor is a Unix socket connected to the daemon and bound
// to an abstract name that spells the node, so the node is recognised from the descriptor itself:
// after dup, in a forked child and across exec, with nothing to remember per number.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "preload/PreloadConfig.h"

namespace ferrolite::preload {

inline constexpr unsigned kSgMajor = 21;
inline constexpr unsigned kCdromMajor = 11;

void FillStat(const NodeIdentity& node, struct stat& st);
void FillStatx(const NodeIdentity& node, struct statx& st);

// What the name of an open node's socket tells: the node, the process that connected the socket
// (only that process may talk on it: see NodeAccess.h) and whether it was opened for writing.
struct NodeSocket {
  NodeIdentity node;
  pid_t owner = 0;
  bool writable = false;

  bool operator==(const NodeSocket&) const = default;
};

// The abstract socket name of an open node:
// "ferrolite-vdrive:<g|r>:<minor>:<target>:<owner pid>:<o|w>:<serial>" (o: read only).
std::string SocketName(const NodeSocket& socket, std::string_view serial);
std::optional<NodeSocket> ParseSocketName(std::string_view name);

// The node a descriptor stands for; none for any other descriptor. `realFstat` is the C library's;
// `socketStat`, when given, receives the socket's own stat (its device and inode key the node's
// settings).
using FstatFunction = int (*)(int, struct stat*);
std::optional<NodeSocket> RecognizeFd(int fd, FstatFunction realFstat, struct stat* socketStat = nullptr);

// A new descriptor for the node, connected to the daemon and owned by this process: the
// descriptor, or -1 with errno set (ENXIO when the daemon cannot be reached). `openFlags` are
// open()'s: the access mode and O_CLOEXEC count. `sequence` makes the names of one process unique.
int OpenNode(const NodeIdentity& node, const std::string& socketPath, int openFlags,
             std::atomic<std::uint32_t>& sequence);

}  // namespace ferrolite::preload
