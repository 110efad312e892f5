#pragma once
// The node behind a descriptor, ready for this process to send commands on. A descriptor another
// process connected (inherited through fork) is first replaced, under the same number and with
// the same close-on-exec flag, by a fresh connection of this process's own: the parent and the
// child then never interleave their frames on one socket. The settings and the position carry
// over to the new socket.
#include <memory>
#include <optional>

#include "preload/FakeNode.h"
#include "preload/PreloadState.h"

namespace ferrolite::preload {

struct NodeHandle {
  NodeSocket socket;
  std::shared_ptr<NodeSettings> settings;
};

// None for a descriptor that is no node. When the replacement cannot be made (the daemon cannot
// be reached), the inherited socket is used as it is.
std::optional<NodeHandle> AcquireNode(PreloadState& state, int fd, FstatFunction realFstat);

}  // namespace ferrolite::preload
