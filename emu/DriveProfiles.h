#pragma once
// Drive models as data: the identity, mode pages and profile of drives whose quirks the program
// has to live with, by name, for configuration files and tests.
#include <optional>
#include <span>
#include <string_view>

#include "emu/VirtualDriveConfig.h"

namespace ferrolite::emu {

// "mmc": an ATAPI MMC drive with every read command and sub-channel form (the default).
// "scsi2": an older SCSI-2 drive: 6-byte mode commands, no capabilities page, READ(6)/READ(10)
//   only, audio with density code 82h, no sub-channel.
// "teac-cdr55s": a SCSI-2 CD-R writer that answers MODE SENSE(10) all the same.
// "plextor-scsi": a SCSI-2 drive with READ CD-DA and the vendor speed page 31h.
// The medium is left empty. None for a name not in the table.
std::optional<VirtualDriveConfig> PresetDrive(std::string_view name);
std::span<const std::string_view> PresetDriveNames();

}  // namespace ferrolite::emu
