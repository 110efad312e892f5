#pragma once
// How long the drive takes to read. The model:
// - transfer: every sector costs 2352 bytes at the read speed in force (1x = 176.4 kB/s = 75
//   sectors a second), so a 26-sector read at 8x takes 26 / 600 s;
// - seek: a read that does not start at the sector after the last one read first seeks, 20 ms
//   plus 80 ms for a full stroke of 360000 sectors, in proportion to the distance;
// - retries: an unreadable sector is tried 1 + the read retry count of page 01h times, each try
//   one revolution, taken as 16 sectors at the speed in force (or the fault's own time);
// - spin-up: a stopped disc first spins up for the drive's spin-up delay.
// Instant mode keeps only the times a fault plan or the configuration names (slow sectors, a
// fault's attempt time, the spin-up delay): transfer, seek and the model's retries cost nothing.
#include <chrono>
#include <cstdint>
#include <optional>

#include "emu/VirtualDriveConfig.h"

namespace ferrolite::emu {

using Nanos = std::chrono::nanoseconds;

class ReadTiming {
 public:
  ReadTiming(const TimingOptions& options, std::uint16_t speedKbps, std::uint8_t retryCount)
      : instant_(options.instant), speedKbps_(speedKbps == 0 ? 1 : speedKbps), retryCount_(retryCount) {}

  Nanos SectorTransfer() const;
  Nanos Seek(std::int32_t from, std::int32_t to) const;
  // All the attempts at an unreadable sector; `attempt` is the fault's time for one, if it names one.
  Nanos UnreadableSector(const std::optional<platform::Millis>& attempt) const;

 private:
  bool instant_;
  std::uint16_t speedKbps_;
  std::uint8_t retryCount_;
};

}  // namespace ferrolite::emu
