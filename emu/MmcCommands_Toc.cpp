// READ TOC/PMA/ATIP, READ DISC INFORMATION and READ CAPACITY: what the drive knows of the disc's
// layout.
#include "emu/DiscInformation.h"
#include "emu/MmcCommands.h"
#include "emu/TocAnswers.h"
#include "util/Endian.h"

namespace ferrolite::emu {
namespace {

constexpr std::uint8_t kFormatToc = 0;
constexpr std::uint8_t kFormatSessionInfo = 1;
constexpr std::uint8_t kFormatFullToc = 2;
constexpr std::uint8_t kFormatCdText = 5;
constexpr std::uint32_t kCapacityBlockLength = 2048;

}  // namespace

CommandResult ReadToc(CommandContext& ctx) {
  const auto cdb = ReadTocCdb::Parse(ctx.cdb);
  if (cdb.format != kFormatToc && cdb.format != kFormatSessionInfo && cdb.format != kFormatFullToc &&
      cdb.format != kFormatCdText)
    return CommandResult::Check(sense::kInvalidFieldInCdb);
  std::optional<Sense> refusal;
  const Disc* disc = LoadedDisc(ctx, refusal);
  if (disc == nullptr) return CommandResult::Check(*refusal);

  std::optional<std::vector<std::uint8_t>> answer;
  switch (cdb.format) {
    case kFormatToc:
      answer = TocFormat0(*disc, cdb.msf, cdb.trackOrSession);
      break;
    case kFormatSessionInfo:
      answer = TocFormat1(*disc, cdb.msf);
      break;
    case kFormatFullToc:
      answer = TocFormat2(*disc, cdb.trackOrSession, ctx.config.profile.fullTocBcd);
      break;
    default:
      answer = TocFormat5(*disc);
      break;
  }
  if (!answer) return CommandResult::Check(sense::kInvalidFieldInCdb);
  return CommandResult::Good(TransferIn(ctx.dataIn, *answer, cdb.allocationLength));
}

CommandResult ReadDiscInformation(CommandContext& ctx) {
  const auto cdb = ReadDiscInformationCdb::Parse(ctx.cdb);
  // Track resources and POW resources belong to recordable media; this drive holds finished discs.
  if (cdb.dataType != kStandardDiscInformation) return CommandResult::Check(sense::kInvalidFieldInCdb);
  std::optional<Sense> refusal;
  const Disc* disc = LoadedDisc(ctx, refusal);
  if (disc == nullptr) return CommandResult::Check(*refusal);
  const auto answer = StandardDiscInformation(*disc);
  if (!answer) return CommandResult::Check(sense::kIncompatibleFormat);
  return CommandResult::Good(TransferIn(ctx.dataIn, *answer, cdb.allocationLength));
}

// The last LBA before the last lead-out, in blocks of 2048 bytes whatever the block length.
CommandResult ReadCapacity(CommandContext& ctx) {
  const auto cdb = ReadCapacityCdb::Parse(ctx.cdb);
  if (cdb.relativeAddress || (!cdb.partialMedium && cdb.lba != 0))
    return CommandResult::Check(sense::kInvalidFieldInCdb);
  if (const auto notReady = ctx.state.NotReady(ctx.now)) return CommandResult::Check(*notReady);
  const std::uint32_t sectors = ctx.state.GetMedium()->CapacitySectors();
  std::array<std::uint8_t, 8> answer{};
  StoreBE32(std::span(answer).first<4>(), sectors == 0 ? 0 : sectors - 1);
  StoreBE32(std::span(answer).last<4>(), kCapacityBlockLength);
  return CommandResult::Good(TransferIn(ctx.dataIn, answer, answer.size()));
}

}  // namespace ferrolite::emu
