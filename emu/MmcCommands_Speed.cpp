// SET CD SPEED: the read speed in force, which page 2Ah reports and reads take their time from.
#include "emu/MmcCommands.h"

namespace ferrolite::emu {
namespace {

constexpr std::uint8_t kClv = 0;
constexpr std::uint8_t kCav = 1;

}  // namespace

// The write speed concerns only recording and is accepted as it comes.
CommandResult SetCdSpeed(CommandContext& ctx) {
  const auto cdb = SetCdSpeedCdb::Parse(ctx.cdb);
  if (cdb.rotationControl != kClv && cdb.rotationControl != kCav)
    return CommandResult::Check(sense::kInvalidFieldInCdb);
  ctx.state.Modes().SetReadSpeed(cdb.readSpeed);
  return CommandResult::Good();
}

}  // namespace ferrolite::emu
