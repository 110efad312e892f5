#pragma once
// What one virtual drive is made of: its identity, the disc it powers on with, its mechanics and
// mode-page profile, and the faults it is told to show.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emu/Medium.h"
#include "emu/ScsiSense.h"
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

// What reading a sector of the fault's range does.
enum class SectorFaultKind : std::uint8_t {
  Unreadable,  // the read stops there with `sense`, after `delay` for each try (page 01h retries)
  Slow,        // the sector costs `delay` on top of the transfer
  Hang,        // the read never ends until the tray is opened; strikes once
  Remove,      // the medium is gone from that sector on (NOT READY, medium not present); strikes once
  Short,       // the transfer ends GOOD before the sector, the residual telling what is missing
};

struct SectorFault {
  SectorFaultKind kind = SectorFaultKind::Unreadable;
  std::int32_t first = 0;
  std::int32_t last = 0;  // inclusive
  // Unreadable: the sense; none gives MEDIUM ERROR, unrecovered read error (03/11/05 in data
  // tracks, 03/11/00 in audio tracks).
  std::optional<Sense> sense;
  // Unreadable audio: the drive gives up quietly and returns wrong samples with GOOD status.
  bool wrongSamples = false;
  // Slow: the extra time of each sector. Unreadable: the time of one attempt (none: the timing
  // model's own).
  std::optional<platform::Millis> delay;

  bool Covers(std::int32_t lba) const { return lba >= first && lba <= last; }
};

struct FaultPlan {
  FaultPlan() = default;
  // The drive-wide faults in the order callers have long listed them; sector faults after.
  FaultPlan(std::optional<HangFault> hangFault, bool abortRefused, std::optional<AnswerDelay> delay,
            std::vector<SectorFault> sectorFaults = {})
      : hang(hangFault), abortFails(abortRefused), answerDelay(delay), sectors(std::move(sectorFaults)) {}

  std::optional<HangFault> hang;
  bool abortFails = false;  // abort requests are refused and the request goes on
  std::optional<AnswerDelay> answerDelay;
  std::vector<SectorFault> sectors;  // the first fault covering a sector decides
  // A command with this opcode takes the whole process down (std::abort), as some drive and
  // driver pairs do when probed; the drive scan's crash guard is tested with it.
  std::optional<std::uint8_t> crashOn;
};

// How a read addressed with an audio command answers a data sector.
enum class DataAsAudio : std::uint8_t {
  Refuse,     // ILLEGAL REQUEST, illegal mode for this track
  Scrambled,  // the sector as it lies on the disc, scrambled, shifted like audio by the read offset
};

// Which read commands a drive knows; the others are unknown opcodes.
struct ReadCommandSet {
  bool readCd = true;    // READ CD (BEh)
  bool readCdda = true;  // vendor READ CD-DA (D8h)
  bool read6 = true;
  bool read10 = true;
  bool read12 = true;
};

// The sub-channel forms a drive delivers with READ CD, READ CD-DA and the raw block lengths.
struct SubchannelForms {
  bool rawPw = true;         // 96 bytes raw P-W (and READ CD's R-W)
  bool formattedQ = true;    // 16 bytes formatted Q
  std::int32_t qOffset = 0;  // -2..2: the sub-channel returned with sector L is that of L + qOffset
};

// The behaviour that sets one drive model apart from another, beyond identity and mode pages.
struct DriveProfile {
  // An MMC drive knows SET CD SPEED and reads audio with READ(6/10/12) at any density once a raw
  // block length is set; an older SCSI-2 drive reads audio only with density code 82h.
  bool mmc = true;
  // A drive otherwise limited to the 6-byte mode commands that still answers MODE SENSE(10).
  bool answersModeSense10 = false;
  ReadCommandSet commands;
  SubchannelForms subchannel;
  // Audio-type reads return the 2352 bytes that start this many bytes later in the disc's stream
  // of physical (data: scrambled) bytes; negative values start earlier.
  std::int32_t readOffsetBytes = 0;
  DataAsAudio dataAsAudio = DataAsAudio::Refuse;
  bool cdrWriter = false;               // page 2Ah CD-R write bit
  std::uint16_t maxWriteSpeedKbps = 0;  // page 2Ah write speeds of a writer
  bool vendorSpeedPage = false;         // mode page 31h sets the read speed as a factor
  bool fullTocBcd = false;              // READ TOC format 2 gives positions in BCD, as on the disc
  // READ SUB-CHANNEL reports the catalogue number and ISRCs (formats 02h, 03h); a drive without
  // refuses them as an invalid field, though its sub-channel reads still carry their Q frames.
  bool subchannelCodes = true;
};

// How long reads take. The model (see ReadTiming.h) follows the speed in force; instant mode
// spends no time on transfer, seek or the model's retries, only what the fault plan names.
struct TimingOptions {
  bool instant = false;
};

struct VirtualDriveConfig {
  DriveIdentity identity;
  std::string source;                     // what the drive was loaded from ("demo", a CUE sheet, "empty"), for the user
  std::shared_ptr<const Medium> medium;   // in the drive at power-on; nullptr: empty
  platform::Millis spinUpDelay{0};        // after a load or start, until the disc is ready
  bool sixByteModeCommandsOnly = false;   // MODE SENSE(10)/SELECT(10) are unknown opcodes
  bool hasCapabilitiesPage = true;        // mode page 2Ah
  std::uint16_t maxReadSpeedKbps = 7056;  // 40x
  std::uint16_t bufferSizeKb = 512;
  std::uint8_t cddaCapabilities =
      kCapCddaCommands | kCapCddaAccurate | kCapRwSupported | kCapC2Pointers | kCapIsrc | kCapUpc;
  FaultPlan faults;
  DriveProfile profile;
  TimingOptions timing;
};

}  // namespace ferrolite::emu
