#pragma once
// A drive of the list as a Linux user knows it: its block and generic nodes and the kernel's
// host:channel:target:lun, or the disc source of a virtual drive; shown as one line or as JSON.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "aspi/UnitPlace.h"
#include "device/CdRom_CdROM.h"

namespace ferrolite::cli {

struct DriveView {
  std::size_t index = 0;
  std::string listAddress;  // "A:T:L" of the pass-through service, which --drive takes
  bool isVirtual = false;
  std::string source;         // virtual: the disc source
  std::string blockNode;      // "/dev/sr0", when known
  std::string genericNode;    // "/dev/sg1", when known
  std::string kernelAddress;  // "2:0:0:0", when known
  std::string vendor;
  std::string product;
  std::string revision;
};

DriveView MakeDriveView(std::size_t index, const TDriveLine& line, const std::optional<UnitPlace>& place);

// "0  /dev/sr0 (sg1)  2:0:0:0  VENDOR PRODUCT REV" or "1  [virtual: demo]  3:0:0  VENDOR PRODUCT REV".
std::string DriveLineText(const DriveView& drive);
nlohmann::json DriveJson(const DriveView& drive);

}  // namespace ferrolite::cli
