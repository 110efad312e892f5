#pragma once
// The drive's command set: one dispatch by opcode over one small handler per command. Handlers run
// under the drive's lock, see only the bytes the transfer carried, and write a data-in answer only
// into the span they are given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "emu/DriveState.h"
#include "emu/MmcCdb.h"
#include "emu/ScsiSense.h"
#include "emu/VirtualDriveConfig.h"
#include "platform/Clock.h"

namespace ferrolite::emu {

struct CommandContext {
  Cdb cdb;
  std::uint8_t lun;                       // the request's logical unit
  std::span<std::uint8_t> dataIn;         // where a data-in answer may land (empty for data out)
  std::span<const std::uint8_t> dataOut;  // the parameter list as it arrived (empty for data in)
  DriveState& state;
  const VirtualDriveConfig& config;
  FaultPlan& faults;  // the plan in force; faults that strike once are taken out of it
  platform::TimePoint now;
};

struct CommandResult {
  std::optional<Sense> error;                     // CHECK CONDITION with this sense; none: GOOD
  std::size_t transferred = 0;                    // bytes of data moved
  std::optional<platform::TimePoint> completeAt;  // the command ends only then (IMMED clear)
  bool hangs = false;                             // never ends: only the tray, an abort or a reset end it

  static CommandResult Good(std::size_t transferred = 0) { return {std::nullopt, transferred, std::nullopt}; }
  static CommandResult Check(const Sense& s) { return {s, 0, std::nullopt}; }
};

CommandResult ExecuteCdb(CommandContext& ctx);

// Copies as much of `answer` as both the allocation length and the host's buffer allow.
std::size_t TransferIn(std::span<std::uint8_t> dataIn, std::span<const std::uint8_t> answer,
                       std::size_t allocationLength);

// The disc in the drive, or none with the reason in `refusal`: not ready, or a medium without a
// readable layout.
const Disc* LoadedDisc(CommandContext& ctx, std::optional<Sense>& refusal);

// The handlers, grouped by concern in MmcCommands_*.cpp.
CommandResult Inquiry(CommandContext& ctx);
CommandResult TestUnitReady(CommandContext& ctx);
CommandResult ModeSense6(CommandContext& ctx);
CommandResult ModeSense10(CommandContext& ctx);
CommandResult ModeSelect6(CommandContext& ctx);
CommandResult ModeSelect10(CommandContext& ctx);
CommandResult StartStopUnit(CommandContext& ctx);
CommandResult PreventAllowMediumRemoval(CommandContext& ctx);
CommandResult ReadToc(CommandContext& ctx);
CommandResult ReadDiscInformation(CommandContext& ctx);
CommandResult ReadSubchannel(CommandContext& ctx);
CommandResult ReadCapacity(CommandContext& ctx);
CommandResult SetCdSpeed(CommandContext& ctx);
CommandResult Read6(CommandContext& ctx);
CommandResult Read10(CommandContext& ctx);
CommandResult Read12(CommandContext& ctx);
CommandResult ReadCd(CommandContext& ctx);
CommandResult ReadCdda(CommandContext& ctx);

}  // namespace ferrolite::emu
