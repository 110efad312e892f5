#pragma once
// What one virtual drive is made of: its identity, the disc it powers on with, its mechanics and
// mode-page profile, and the faults it is told to show.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "emu/Medium.h"
#include "platform/Clock.h"

namespace ferrolite::emu {

// INQUIRY identification; longer texts are cut, shorter ones padded with blanks.
struct DriveIdentity {
  std::string vendor = "FERROLIT";         // 8 characters
  std::string product = "Virtual CD-ROM";  // 16
  std::string revision = "1.0";            // 4
};

// Byte 5 of the capabilities page 2Ah: CD-DA and sub-channel abilities.
inline constexpr std::uint8_t kCapCddaCommands = 0x01;
inline constexpr std::uint8_t kCapCddaAccurate = 0x02;
inline constexpr std::uint8_t kCapRwSupported = 0x04;
inline constexpr std::uint8_t kCapRwCorrected = 0x08;
inline constexpr std::uint8_t kCapC2Pointers = 0x10;
inline constexpr std::uint8_t kCapIsrc = 0x20;
inline constexpr std::uint8_t kCapUpc = 0x40;

// One command never completes until the tray is opened (or the request is aborted or the drive
// reset). It strikes once and is then used up.
struct HangFault {
  std::optional<std::uint8_t> opcode;  // none: whatever command comes next
};

// Commands complete only after this much clock time.
struct AnswerDelay {
  std::optional<std::uint8_t> opcode;  // none: every command
  platform::Millis delay{0};
};

struct FaultPlan {
  std::optional<HangFault> hang;
  bool abortFails = false;  // abort requests are refused and the request goes on
  std::optional<AnswerDelay> answerDelay;
};

struct VirtualDriveConfig {
  DriveIdentity identity;
  std::shared_ptr<const Medium> medium;   // in the drive at power-on; nullptr: empty
  platform::Millis spinUpDelay{0};        // after a load or start, until the disc is ready
  bool sixByteModeCommandsOnly = false;   // MODE SENSE(10)/SELECT(10) are unknown opcodes
  bool hasCapabilitiesPage = true;        // mode page 2Ah
  std::uint16_t maxReadSpeedKbps = 7056;  // 40x
  std::uint16_t bufferSizeKb = 512;
  std::uint8_t cddaCapabilities =
      kCapCddaCommands | kCapCddaAccurate | kCapRwSupported | kCapC2Pointers | kCapIsrc | kCapUpc;
  FaultPlan faults;
};

}  // namespace ferrolite::emu
