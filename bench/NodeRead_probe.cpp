// Per-command cost of a device node: READ CD with raw sectors and P-W, 26 sectors a command, sent
// with SG_IO front to back, as a whole-disc dump sends them. Run it under the preload library
// (scripts/with-vdrive.sh -- node_read_probe /dev/sg7 [COMMANDS]) to see what the node adds to each
// command; it prints the median, the 90th percentile and the total.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "util/Endian.h"

namespace {

using namespace ferrolite;

constexpr std::uint32_t kChunk = 26;
constexpr std::uint32_t kRawWithPw = 2448;
constexpr unsigned kTimeoutMs = 10000;

bool ReadCd(int fd, std::uint32_t lba, std::vector<std::uint8_t>& data) {
  std::array<std::uint8_t, 12> cdb{0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x01, 0};
  StoreBE32(std::span(cdb).subspan<2, 4>(), lba);
  cdb[8] = static_cast<std::uint8_t>(kChunk);
  std::array<std::uint8_t, 32> sense{};
  sg_io_hdr h{};
  h.interface_id = 'S';
  h.dxfer_direction = SG_DXFER_FROM_DEV;
  h.cmd_len = static_cast<unsigned char>(cdb.size());
  h.cmdp = cdb.data();
  h.dxfer_len = static_cast<unsigned>(data.size());
  h.dxferp = data.data();
  h.mx_sb_len = static_cast<unsigned char>(sense.size());
  h.sbp = sense.data();
  h.timeout = kTimeoutMs;
  return ::ioctl(fd, SG_IO, &h) == 0 && h.status == 0 && h.host_status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s NODE [COMMANDS]\n", argv[0]);
    return 2;
  }
  const long commands = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 4000;
  if (commands <= 0) return 2;
  const int fd = ::open(argv[1], O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  platform::Clock& clock = platform::RealClock();
  std::vector<std::uint8_t> data(std::size_t{kChunk} * kRawWithPw);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(commands));
  const auto begin = clock.Now();
  for (long i = 0; i < commands; ++i) {
    const auto start = clock.Now();
    if (!ReadCd(fd, static_cast<std::uint32_t>(i) * kChunk, data)) {
      std::fprintf(stderr, "READ CD %ld failed\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(clock.Now() - start).count());
  }
  const double total = std::chrono::duration<double>(clock.Now() - begin).count();
  std::sort(micros.begin(), micros.end());
  std::printf("%ld commands: median %.1f us, p90 %.1f us, total %.3f s\n", commands, micros[micros.size() / 2],
              micros[micros.size() * 9 / 10], total);
  ::close(fd);
  return 0;
}
