#include "emu/DriveProfiles.h"

#include <array>

namespace ferrolite::emu {
namespace {

constexpr std::array<std::string_view, 4> kNames{"mmc", "scsi2", "teac-cdr55s", "plextor-scsi"};

constexpr std::uint16_t k2x = 353;
constexpr std::uint16_t k4x = 706;
constexpr std::uint16_t k32x = 5645;

VirtualDriveConfig Scsi2() {
  VirtualDriveConfig c;
  c.identity = {"FERROLIT", "SCSI-2 CD-ROM", "1.0"};
  c.sixByteModeCommandsOnly = true;
  c.hasCapabilitiesPage = false;
  c.maxReadSpeedKbps = k4x;
  c.bufferSizeKb = 256;
  c.cddaCapabilities = 0;
  c.profile.mmc = false;
  c.profile.commands = {false, false, true, true, false};
  c.profile.subchannel = {false, false, 0};
  return c;
}

VirtualDriveConfig TeacCdr55s() {
  VirtualDriveConfig c = Scsi2();
  c.identity = {"TEAC", "CD-R55S", "1.0E"};
  c.hasCapabilitiesPage = true;
  c.cddaCapabilities = kCapCddaCommands;
  c.profile.answersModeSense10 = true;
  c.profile.cdrWriter = true;
  c.profile.maxWriteSpeedKbps = k2x;
  return c;
}

VirtualDriveConfig PlextorScsi() {
  VirtualDriveConfig c = Scsi2();
  c.identity = {"PLEXTOR", "CD-ROM PX-32TS", "1.03"};
  c.hasCapabilitiesPage = true;
  c.maxReadSpeedKbps = k32x;
  c.bufferSizeKb = 512;
  c.cddaCapabilities = kCapCddaCommands | kCapCddaAccurate | kCapRwSupported;
  c.profile.commands.readCdda = true;
  c.profile.subchannel = {true, true, 0};
  c.profile.vendorSpeedPage = true;
  return c;
}

}  // namespace

std::optional<VirtualDriveConfig> PresetDrive(std::string_view name) {
  if (name == kNames[0]) return VirtualDriveConfig{};
  if (name == kNames[1]) return Scsi2();
  if (name == kNames[2]) return TeacCdr55s();
  if (name == kNames[3]) return PlextorScsi();
  return std::nullopt;
}

std::span<const std::string_view> PresetDriveNames() { return kNames; }

}  // namespace ferrolite::emu
