// Audio extraction: a run of audio tracks in chunks, slowing the drive down when a chunk fails.
// A chunk that cannot be read at the lowest speed is read again sector by sector, and only the
// sectors that still cannot be read become silence, each one named. Past a lead-out the TOC
// placed too early, reading goes on while the drive still delivers sectors.
#include <algorithm>

#include "engine/CdDrive.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kReadyWaitSeconds = 10;
constexpr platform::Millis kRetryPause{50};
constexpr std::int32_t kBeyondLeadOutSectors = 16;
constexpr std::uint8_t kFastest = 255;

void Say(TCdDrive& drive, int number, std::string_view text) {
  if (drive.OnStatus) drive.OnStatus(drive, drive.MessageText(number, text));
}

}  // namespace

bool TCdDrive::ReadAudioChunk(std::int32_t lba, std::span<std::uint8_t> records, std::int32_t count) {
  return FReader.ReadAudio(lba, records, count) && FReader.AudioErrorSectors() == 0;
}

TCdDrive::SectorPass TCdDrive::ReadAudioSectors(std::int32_t lba, std::span<std::uint8_t> records, std::int32_t count,
                                                std::size_t stride) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (StopRequest()) return SectorPass::Stopped;
    const std::int32_t at = lba + i;
    const auto record = records.subspan(static_cast<std::size_t>(i) * stride, stride);
    if (!FReader.ReadAudio(at, record, 1)) {
      if (!WaitReady(kReadyWaitSeconds)) return SectorPass::MediumGone;
      if (StopRequest()) return SectorPass::Stopped;
      // Digital silence in place of the sector, with the sub-channel the disc has there.
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      PutStretchPqBlock(at, record);
      GiveUpSectors(at, at, SectorState::Silence);
    } else if (FReader.AudioErrorSectors() != 0) {
      // The drive delivered the sector but flags errors in it: its samples are its best guess,
      // kept as they came, and the sector is named.
      GiveUpSectors(at, at, SectorState::Concealed);
    }
  }
  return SectorPass::Done;
}

bool TCdDrive::ReadAudioStretch(TFileWriter& writer, std::int32_t endLba) {
  // The reader's records go to the writer unchanged, so both must agree on the record size (the
  // drive's 2368-byte formatted-Q records arrive widened to 2448).
  const std::size_t stride = TCdReader::RecordSizeFor(FReader.AudioMethod().SubMode);
  if (static_cast<std::size_t>(writer.RecordSize()) != stride) return false;
  const std::size_t bytes = static_cast<std::size_t>(kChunkSectors) * stride;
  const auto buffer = WorkBuffer(kScanBufferOffset, bytes);
  if (buffer.size() < bytes) return false;
  const auto records = buffer.first(bytes);

  if (OnStatus)
    OnStatus(*this, FormatText(MessageText(11, "Reading Audio from %.6d to %.6d"),
                               {std::int64_t{FStats.Position.load()}, std::int64_t{endLba}}));
  SetReadSpeed(kFastest);

  while (FStats.Position.load() < endLba) {
    const std::int32_t at = FStats.Position.load();
    if (OnProgress) OnProgress(*this, at);
    if (StopRequest()) break;
    const std::int32_t n = std::min(endLba - at, kChunkSectors);
    bool read = false;
    bool retried = false;
    for (;;) {
      if (ReadAudioChunk(at, records, n)) {
        SpeedUp();
        read = true;
        if (retried) NoteStates(at, n, SectorState::Retried);
        break;
      }
      retried = true;
      if (!FVarSpeed || FAtMinSpeed || StopRequest()) break;
      SlowDown();
      MechanicsPause(kRetryPause);
    }
    // A stop leaves the chunk to a later run rather than writing it as silence.
    if (!read) {
      const SectorPass pass = ReadAudioSectors(at, records, n, stride);
      if (pass == SectorPass::MediumGone) {
        Say(*this, 35, "Cd has been removed during the read process");
        return false;
      }
      if (pass == SectorPass::Stopped) break;
    }
    writer.WriteSectors(records, n);
    FStats.Position.store(at + n);
    if (StopRequest()) break;
  }

  if (FToc.TrackBeyondLeadOut && !StopRequest()) {
    Say(*this, 68, "Reading after CD end ...");
    while (!StopRequest() && ReadAudioChunk(FStats.Position.load(), records, kBeyondLeadOutSectors)) {
      writer.WriteSectors(records, kBeyondLeadOutSectors);
      FStats.Position.store(FStats.Position.load() + kBeyondLeadOutSectors);
    }
  }
  return FStats.Position.load() >= endLba;
}

}  // namespace ferrolite
