#include "emu/MmcCommands.h"

#include <algorithm>
#include <array>

namespace ferrolite::emu {
namespace {

struct CommandEntry {
  std::uint8_t opcode;
  CommandResult (*handler)(CommandContext&);
  bool tenByteModeCommand;  // absent from a drive that speaks only the 6-byte mode commands
};

constexpr std::array kCommands{
    CommandEntry{opcode::kTestUnitReady, &TestUnitReady, false},
    CommandEntry{opcode::kInquiry, &Inquiry, false},
    CommandEntry{opcode::kModeSelect6, &ModeSelect6, false},
    CommandEntry{opcode::kModeSense6, &ModeSense6, false},
    CommandEntry{opcode::kStartStopUnit, &StartStopUnit, false},
    CommandEntry{opcode::kPreventAllowMediumRemoval, &PreventAllowMediumRemoval, false},
    CommandEntry{opcode::kModeSelect10, &ModeSelect10, true},
    CommandEntry{opcode::kModeSense10, &ModeSense10, true},
};

const CommandEntry* FindCommand(std::uint8_t op, const VirtualDriveConfig& config) {
  const auto it =
      std::find_if(kCommands.begin(), kCommands.end(), [op](const CommandEntry& e) { return e.opcode == op; });
  if (it == kCommands.end()) return nullptr;
  if (it->tenByteModeCommand && config.sixByteModeCommandsOnly) return nullptr;
  return &*it;
}

}  // namespace

CommandResult ExecuteCdb(CommandContext& ctx) {
  const std::uint8_t op = ctx.cdb.Opcode();
  // A unit that does not exist answers nothing but INQUIRY, which reports it as absent.
  if (ctx.lun != 0 && op != opcode::kInquiry) return CommandResult::Check(sense::kLunNotSupported);
  const CommandEntry* entry = FindCommand(op, ctx.config);
  if (entry == nullptr) return CommandResult::Check(sense::kInvalidOpcode);
  if (!ControlByteSupported(ctx.cdb, CdbLengthOfGroup(op))) return CommandResult::Check(sense::kInvalidFieldInCdb);
  return entry->handler(ctx);
}

std::size_t TransferIn(std::span<std::uint8_t> dataIn, std::span<const std::uint8_t> answer,
                       std::size_t allocationLength) {
  const std::size_t n = std::min({answer.size(), allocationLength, dataIn.size()});
  std::copy_n(answer.begin(), n, dataIn.begin());
  return n;
}

}  // namespace ferrolite::emu
