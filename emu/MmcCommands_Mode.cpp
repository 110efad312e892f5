// MODE SENSE(6)/(10) and MODE SELECT(6)/(10): mode parameter header, one short block descriptor,
// and the pages of ModeParameters.
#include <algorithm>
#include <vector>

#include "emu/MmcCommands.h"
#include "util/Endian.h"

namespace ferrolite::emu {
namespace {

constexpr std::size_t kHeader6 = 4;
constexpr std::size_t kHeader10 = 8;
constexpr std::size_t kBlockDescriptorLength = 8;
constexpr std::uint8_t kAllSubpages = 0xFF;
constexpr std::uint8_t kLongLbaBit = 0x01;

// Medium type byte of the header, in the CD-ROM codes: a disc of any kind, no disc with
// the door closed, door open.
constexpr std::uint8_t kMediumDefault = 0x00;
constexpr std::uint8_t kMediumNoDiscClosed = 0x70;
constexpr std::uint8_t kMediumDoorOpen = 0x71;

std::uint8_t MediumType(const DriveState& state) {
  if (state.TrayOpen()) return kMediumDoorOpen;
  return state.HasMedium() ? kMediumDefault : kMediumNoDiscClosed;
}

std::uint32_t LoadBE24(std::span<const std::uint8_t> b) {
  return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

void AppendBlockDescriptor(const BlockDescriptor& d, std::vector<std::uint8_t>& out) {
  // Number of blocks 0: the descriptor applies to the whole disc.
  const std::array<std::uint8_t, kBlockDescriptorLength> bytes{d.densityCode,
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               static_cast<std::uint8_t>(d.blockLength >> 16),
                                                               static_cast<std::uint8_t>(d.blockLength >> 8),
                                                               static_cast<std::uint8_t>(d.blockLength)};
  out.insert(out.end(), bytes.begin(), bytes.end());
}

CommandResult ModeSense(CommandContext& ctx, const ModeSenseCdb& cdb, bool tenByte) {
  const auto pc = static_cast<PageControl>(cdb.pageControl);
  // Nothing is saveable, so there are no saved values to report.
  if (pc == PageControl::Saved) return CommandResult::Check(sense::kSavingNotSupported);
  const bool subpageOk = cdb.subpageCode == 0 || (cdb.pageCode == page::kAll && cdb.subpageCode == kAllSubpages);
  const ModeParameters& modes = ctx.state.Modes();
  if (!subpageOk || (cdb.pageCode != page::kAll && !modes.HasPage(cdb.pageCode)))
    return CommandResult::Check(sense::kInvalidFieldInCdb);

  const std::size_t header = tenByte ? kHeader10 : kHeader6;
  std::vector<std::uint8_t> answer(header, 0);
  if (!cdb.disableBlockDescriptors) AppendBlockDescriptor(modes.Descriptor(pc), answer);
  modes.AppendPages(cdb.pageCode, pc, answer);

  // The mode data length counts the bytes after itself, however much the host takes.
  const std::size_t descriptors = cdb.disableBlockDescriptors ? 0 : kBlockDescriptorLength;
  if (tenByte) {
    StoreBE16(std::span(answer).first<2>(), static_cast<std::uint16_t>(answer.size() - 2));
    answer[2] = MediumType(ctx.state);
    StoreBE16(std::span(answer).subspan<6, 2>(), static_cast<std::uint16_t>(descriptors));
  } else {
    answer[0] = static_cast<std::uint8_t>(answer.size() - 1);
    answer[1] = MediumType(ctx.state);
    answer[3] = static_cast<std::uint8_t>(descriptors);
  }
  return CommandResult::Good(TransferIn(ctx.dataIn, answer, cdb.allocationLength));
}

// Walks the pages after the header and descriptor, handing each (header bytes included) to
// `visit`; stops at the first refusal. A page cut short by the end of the list is a length error.
template <class Visit>
std::optional<Sense> ForEachPage(std::span<const std::uint8_t> pages, Visit visit) {
  while (!pages.empty()) {
    if (pages.size() < 2) return sense::kParameterListLengthError;
    const std::size_t length = std::size_t{2} + pages[1];
    if (length > pages.size()) return sense::kParameterListLengthError;
    if (auto refused = visit(pages.first(length))) return refused;
    pages = pages.subspan(length);
  }
  return std::nullopt;
}

// With PF clear the pages are in the vendor's own format, which for this drive is the standard one.
CommandResult ModeSelect(CommandContext& ctx, const ModeSelectCdb& cdb, bool tenByte) {
  if (cdb.savePages) return CommandResult::Check(sense::kInvalidFieldInCdb);
  if (cdb.parameterListLength == 0) return CommandResult::Good();
  // Only what the transfer carried is there to read, however long the CDB says the list is.
  const auto list = ctx.dataOut.first(std::min<std::size_t>(cdb.parameterListLength, ctx.dataOut.size()));

  const std::size_t header = tenByte ? kHeader10 : kHeader6;
  if (list.size() < header) return CommandResult::Check(sense::kParameterListLengthError);
  if (tenByte && (list[4] & kLongLbaBit) != 0) return CommandResult::Check(sense::kInvalidFieldInParameterList);
  const std::size_t descriptorLength = tenByte ? LoadBE16(list.subspan<6, 2>()) : list[3];
  if (descriptorLength != 0 && descriptorLength != kBlockDescriptorLength)
    return CommandResult::Check(sense::kInvalidFieldInParameterList);
  if (list.size() - header < descriptorLength) return CommandResult::Check(sense::kParameterListLengthError);

  ModeParameters& modes = ctx.state.Modes();
  std::optional<BlockDescriptor> descriptor;
  if (descriptorLength != 0) {
    const auto d = list.subspan(header, kBlockDescriptorLength);
    descriptor = BlockDescriptor{d[0], LoadBE24(d.subspan(5, 3))};
    if (!modes.AcceptsBlockLength(descriptor->blockLength)) return CommandResult::Check(sense::kParameterValueInvalid);
  }

  const auto pages = list.subspan(header + descriptorLength);
  if (auto refused = ForEachPage(pages, [&modes](auto p) { return modes.CheckPage(p); }))
    return CommandResult::Check(*refused);

  if (descriptor) modes.SetDescriptor(*descriptor);
  static_cast<void>(ForEachPage(pages, [&modes](auto p) -> std::optional<Sense> {
    modes.ApplyPage(p);
    return std::nullopt;
  }));
  return CommandResult::Good(list.size());
}

}  // namespace

CommandResult ModeSense6(CommandContext& ctx) { return ModeSense(ctx, ModeSenseCdb::Parse6(ctx.cdb), false); }
CommandResult ModeSense10(CommandContext& ctx) { return ModeSense(ctx, ModeSenseCdb::Parse10(ctx.cdb), true); }
CommandResult ModeSelect6(CommandContext& ctx) { return ModeSelect(ctx, ModeSelectCdb::Parse6(ctx.cdb), false); }
CommandResult ModeSelect10(CommandContext& ctx) { return ModeSelect(ctx, ModeSelectCdb::Parse10(ctx.cdb), true); }

}  // namespace ferrolite::emu
