// START STOP UNIT and PREVENT ALLOW MEDIUM REMOVAL: tray, spindle and medium lock.
#include "emu/MmcCommands.h"

namespace ferrolite::emu {
namespace {

// Power conditions of START STOP UNIT (byte 4 bits 4-7); 0 means "use LOEJ and START".
constexpr std::uint8_t kPowerNoChange = 0x0;
constexpr std::uint8_t kPowerActive = 0x1;
constexpr std::uint8_t kPowerIdle = 0x2;
constexpr std::uint8_t kPowerStandby = 0x3;
constexpr std::uint8_t kPowerSleep = 0x5;

// With IMMED clear the command ends only once the disc is ready.
CommandResult SpinningUp(bool immediate, platform::TimePoint readyAt, platform::TimePoint now) {
  CommandResult r = CommandResult::Good();
  if (!immediate && readyAt > now) r.completeAt = readyAt;
  return r;
}

CommandResult ChangePowerCondition(CommandContext& ctx, const StartStopUnitCdb& cdb) {
  DriveState& state = ctx.state;
  switch (cdb.powerCondition) {
    case kPowerActive:
      return SpinningUp(cdb.immediate, state.SpinUp(ctx.now), ctx.now);
    case kPowerIdle:
      return CommandResult::Good();
    case kPowerStandby:
    case kPowerSleep:
      state.SpinDown();
      return CommandResult::Good();
    default:
      return CommandResult::Check(sense::kInvalidFieldInCdb);
  }
}

}  // namespace

CommandResult StartStopUnit(CommandContext& ctx) {
  const auto cdb = StartStopUnitCdb::Parse(ctx.cdb);
  DriveState& state = ctx.state;
  if (cdb.powerCondition != kPowerNoChange) return ChangePowerCondition(ctx, cdb);

  if (cdb.loadEject && cdb.start) {  // load: close the tray; a disc on it spins up
    state.CloseTray(ctx.now);
    if (!state.MediumLoaded()) return CommandResult::Good();
    return SpinningUp(cdb.immediate, state.SpinUp(ctx.now), ctx.now);
  }
  if (cdb.loadEject) {  // eject
    if (state.RemovalPrevented()) return CommandResult::Check(sense::kRemovalPrevented);
    state.OpenTray();
    return CommandResult::Good();
  }
  if (cdb.start) {
    if (const auto missing = state.NoMedium()) return CommandResult::Check(*missing);
    return SpinningUp(cdb.immediate, state.SpinUp(ctx.now), ctx.now);
  }
  state.SpinDown();
  return CommandResult::Good();
}

// The persistent-prevent bit only concerns media event reporting, which this drive lacks.
CommandResult PreventAllowMediumRemoval(CommandContext& ctx) {
  ctx.state.SetPreventRemoval(PreventAllowCdb::Parse(ctx.cdb).prevent);
  return CommandResult::Good();
}

}  // namespace ferrolite::emu
