#pragma once
// read, pread, readv, lseek and write on the descriptor of an open node. A CD-ROM node reads its
// disc's 2048-byte blocks from the position its open file description keeps (see NodeSettings);
// it is read-only. Read and write are not served on SCSI generic nodes.
#include <sys/uio.h>

#include <cstdint>
#include <span>

#include "preload/BlockRead.h"
#include "preload/FakeNode.h"

namespace ferrolite::preload {

IoOutcome ReadNode(const NodeSocket& socket, NodeSettings& settings, int fd, std::span<std::uint8_t> out);
IoOutcome ReadNodeAt(const NodeSocket& socket, NodeSettings& settings, int fd, std::int64_t offset,
                     std::span<std::uint8_t> out);
IoOutcome ReadNodeVector(const NodeSocket& socket, NodeSettings& settings, int fd, const iovec* iov, int count);
// SEEK_SET, SEEK_CUR and SEEK_END (the disc's size); others fail with EINVAL.
IoOutcome SeekNode(const NodeSocket& socket, NodeSettings& settings, int fd, std::int64_t offset, int whence);
// Always fails: EBADF when not opened for writing, else EROFS (a pressed disc).
IoOutcome WriteNode(const NodeSocket& socket);

}  // namespace ferrolite::preload
