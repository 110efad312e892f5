#pragma once
// Descriptors of nodes connected to a daemon core serving the demo disc, and ioctls on them with
// one set of node settings, all in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "VdriveFixture.h"
#include "preload/FakeNode.h"
#include "preload/SgIoctl.h"
#include "util/UniqueFd.h"

namespace ferrolite::preload {

class NodeFixture : public vdrive_test::DaemonFixture {
 protected:
  ferrolite::UniqueFd Open(NodeIdentity node, int flags = O_RDWR | O_CLOEXEC) {
    return ferrolite::UniqueFd(OpenNode(node, socket_.string(), flags, sequence_));
  }

  IoctlOutcome Ioctl(int fd, std::uint32_t request, void* arg) {
    const auto s = RecognizeFd(fd, ::fstat);
    EXPECT_TRUE(s.has_value());
    return HandleNodeIoctl(s ? s->node : NodeIdentity{}, settings_, fd, request, arg);
  }

  // An SG_IO header for a data-in command.
  static sg_io_hdr InHeader(std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t>& data,
                            std::array<std::uint8_t, 32>& sense) {
    sg_io_hdr h{};
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.cmd_len = static_cast<unsigned char>(cdb.size());
    h.cmdp = cdb.data();
    h.dxfer_len = static_cast<unsigned>(data.size());
    h.dxferp = data.data();
    h.mx_sb_len = static_cast<unsigned char>(sense.size());
    h.sbp = sense.data();
    h.timeout = 5000;
    return h;
  }

  std::atomic<std::uint32_t> sequence_{0};
  NodeSettings settings_;
};

}  // namespace ferrolite::preload
