// READ(6), READ(10) and READ(12): blocks of the length and density the MODE SELECT block
// descriptor chose. 2048 is the user data of Mode 1 and Form 1 sectors, 2336 that of Mode 2
// sectors, 2352 the raw sector, 2368 and 2448 the raw sector with formatted Q or raw P-W.
#include "emu/MmcCommands.h"
#include "emu/ReadTransfer.h"

namespace ferrolite::emu {
namespace {

// The density code with which an older SCSI-2 drive reads CD-DA.
constexpr std::uint8_t kCddaDensity = 0x82;
constexpr std::uint32_t kUserDataBlock = 2048;
constexpr std::uint32_t kMode2Block = 2336;
constexpr std::size_t kMode2DataStart = 16;

class BlockFormatter final : public SectorFormatter {
 public:
  BlockFormatter(const BlockDescriptor& descriptor, const DriveProfile& profile)
      : length_(descriptor.blockLength),
        // On a SCSI-2 drive density 82h turns every read into an audio read.
        audioMode_(!profile.mmc && descriptor.densityCode == kCddaDensity),
        profile_(profile) {}

  std::optional<Sense> Check(DiscView& view, std::int32_t lba) override {
    const SectorType type = view.TypeAt(lba);
    if (length_ >= kSectorSize) {
      if (audioMode_) return CheckAudioRead(view, lba, profile_);
      // Audio needs the CD-DA density on a SCSI-2 drive; an MMC drive reads it at any.
      if (type == SectorType::Audio && !profile_.mmc) return sense::kIllegalModeForTrack;
      return std::nullopt;
    }
    if (audioMode_) return sense::kIllegalModeForTrack;
    const bool fits = length_ == kUserDataBlock ? (type == SectorType::Mode1 || type == SectorType::Mode2Form1)
                                                : (type != SectorType::Audio && type != SectorType::Mode1);
    return fits ? std::nullopt : std::optional<Sense>(sense::kIllegalModeForTrack);
  }

  void Format(DiscView& view, std::int32_t lba, SectorRecord& out) override {
    const SectorType type = view.TypeAt(lba);
    if (length_ == kUserDataBlock) {
      const SectorLayout layout = LayoutOf(type);
      out.Append(view.Raw(lba).subspan(layout.userStart, layout.userSize));
      return;
    }
    if (length_ == kMode2Block) {
      out.Append(view.Raw(lba).subspan(kMode2DataStart));
      return;
    }
    if (audioMode_ || type == SectorType::Audio) {
      AppendAudioMain(view, lba, out);
    } else {
      out.Append(view.Raw(lba));
    }
    if (length_ == kRecordWithQSize) AppendFormattedQ(view, lba, out);
    if (length_ == kRecordWithSubSize) AppendRawSubchannel(view, lba, out);
  }

 private:
  std::uint32_t length_;
  bool audioMode_;
  const DriveProfile& profile_;
};

CommandResult Read(CommandContext& ctx, const ReadCdb& cdb) {
  if (cdb.relativeAddress) return CommandResult::Check(sense::kInvalidFieldInCdb);
  BlockFormatter formatter(ctx.state.Modes().Descriptor(), ctx.config.profile);
  return TransferSectors(ctx, cdb.lba, cdb.transferLength, formatter);
}

}  // namespace

CommandResult Read6(CommandContext& ctx) { return Read(ctx, ReadCdb::Parse6(ctx.cdb)); }
CommandResult Read10(CommandContext& ctx) { return Read(ctx, ReadCdb::Parse10(ctx.cdb)); }
CommandResult Read12(CommandContext& ctx) { return Read(ctx, ReadCdb::Parse12(ctx.cdb)); }

}  // namespace ferrolite::emu
