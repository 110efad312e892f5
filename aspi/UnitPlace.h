#pragma once
// Where a unit of the pass-through service lives outside the service: what a front end shows the
// user and selects, and what the drive is reserved by while a copy runs.
#include <cstdint>
#include <string>

namespace ferrolite {

struct UnitPlace {
  enum class Kind : std::uint8_t { Scsi, Virtual };
  Kind kind = Kind::Scsi;
  std::string sgDevice;  // Scsi: "/dev/sg1" when known
  // Scsi: the kernel's address, which still finds the block node when the SG node does not lead to it.
  std::uint32_t host = 0;
  std::uint32_t channel = 0;
  std::uint32_t target = 0;
  std::uint32_t lun = 0;
  std::string source;  // Virtual: the name of the disc source
};

}  // namespace ferrolite
