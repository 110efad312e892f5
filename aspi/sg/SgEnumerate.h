#pragma once
// Finds the CD-ROM units behind /sys/class/scsi_generic, opens their /dev/sgN nodes and groups them
// into host adapters as the request blocks address them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aspi/AspiService.h"
#include "aspi/sg/SgSystem.h"

namespace ferrolite::platform {

struct SgUnit {
  std::string device;  // "/dev/sg1"
  std::uint32_t host = 0;
  std::uint32_t channel = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::optional<std::uint32_t> maxTransfer;  // bytes, when the block queue says
  SgFd fd;
};

struct SgAdapter {
  std::uint32_t host = 0;
  std::uint32_t channel = 0;
  std::string procName;       // driver name of the Linux host, trimmed; may be empty
  std::vector<SgUnit> units;  // ascending target, then lun
};

struct SgEnumeration {
  std::vector<SgAdapter> adapters;  // ascending host, then channel
  std::vector<SkippedUnit> skipped;
};

// Every SG node whose device type is 5 becomes a unit; each distinct (host, channel) pair that
// carries one becomes an adapter. Units that cannot be used are listed with the reason; so is a
// missing /sys/class/scsi_generic (the sg module not loaded).
SgEnumeration EnumerateSgUnits(SgSystem& system);

}  // namespace ferrolite::platform
