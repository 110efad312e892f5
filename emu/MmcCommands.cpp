#include "emu/MmcCommands.h"

#include <algorithm>
#include <array>

namespace ferrolite::emu {
namespace {

// Which part of a drive's profile decides whether it knows a command.
enum class Availability : std::uint8_t {
  Always,
  TenByteMode,  // absent from a drive that speaks only the 6-byte mode commands
  ModeSense10,  // the same, unless the drive answers MODE SENSE(10) all the same
  Mmc,          // only on MMC drives
  ReadCd,
  ReadCdda,
  Read6,
  Read10,
  Read12,
};

struct CommandEntry {
  std::uint8_t opcode;
  CommandResult (*handler)(CommandContext&);
  Availability availability;
};

constexpr std::array kCommands{
    CommandEntry{opcode::kTestUnitReady, &TestUnitReady, Availability::Always},
    CommandEntry{opcode::kRead6, &Read6, Availability::Read6},
    CommandEntry{opcode::kInquiry, &Inquiry, Availability::Always},
    CommandEntry{opcode::kModeSelect6, &ModeSelect6, Availability::Always},
    CommandEntry{opcode::kModeSense6, &ModeSense6, Availability::Always},
    CommandEntry{opcode::kStartStopUnit, &StartStopUnit, Availability::Always},
    CommandEntry{opcode::kPreventAllowMediumRemoval, &PreventAllowMediumRemoval, Availability::Always},
    CommandEntry{opcode::kReadCapacity, &ReadCapacity, Availability::Always},
    CommandEntry{opcode::kRead10, &Read10, Availability::Read10},
    CommandEntry{opcode::kReadSubchannel, &ReadSubchannel, Availability::Always},
    CommandEntry{opcode::kReadToc, &ReadToc, Availability::Always},
    CommandEntry{opcode::kReadDiscInformation, &ReadDiscInformation, Availability::Mmc},
    CommandEntry{opcode::kModeSelect10, &ModeSelect10, Availability::TenByteMode},
    CommandEntry{opcode::kModeSense10, &ModeSense10, Availability::ModeSense10},
    CommandEntry{opcode::kRead12, &Read12, Availability::Read12},
    CommandEntry{opcode::kSetCdSpeed, &SetCdSpeed, Availability::Mmc},
    CommandEntry{opcode::kReadCd, &ReadCd, Availability::ReadCd},
    CommandEntry{opcode::kReadCdda, &ReadCdda, Availability::ReadCdda},
};

bool Available(Availability a, const VirtualDriveConfig& config) {
  const DriveProfile& p = config.profile;
  switch (a) {
    case Availability::Always:
      return true;
    case Availability::TenByteMode:
      return !config.sixByteModeCommandsOnly;
    case Availability::ModeSense10:
      return !config.sixByteModeCommandsOnly || p.answersModeSense10;
    case Availability::Mmc:
      return p.mmc;
    case Availability::ReadCd:
      return p.commands.readCd;
    case Availability::ReadCdda:
      return p.commands.readCdda;
    case Availability::Read6:
      return p.commands.read6;
    case Availability::Read10:
      return p.commands.read10;
    case Availability::Read12:
      return p.commands.read12;
  }
  return false;
}

const CommandEntry* FindCommand(std::uint8_t op, const VirtualDriveConfig& config) {
  const auto it =
      std::find_if(kCommands.begin(), kCommands.end(), [op](const CommandEntry& e) { return e.opcode == op; });
  if (it == kCommands.end() || !Available(it->availability, config)) return nullptr;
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

const Disc* LoadedDisc(CommandContext& ctx, std::optional<Sense>& refusal) {
  refusal = ctx.state.NotReady(ctx.now);
  if (refusal) return nullptr;
  const Disc* disc = ctx.state.GetMedium()->AsDisc();
  if (disc == nullptr) refusal = sense::kIncompatibleFormat;
  return disc;
}

std::size_t TransferIn(std::span<std::uint8_t> dataIn, std::span<const std::uint8_t> answer,
                       std::size_t allocationLength) {
  const std::size_t n = std::min({answer.size(), allocationLength, dataIn.size()});
  std::copy_n(answer.begin(), n, dataIn.begin());
  return n;
}

}  // namespace ferrolite::emu
