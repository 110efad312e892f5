// Audio extraction: a run of audio tracks in chunks, slowing the drive down when a chunk fails and
// giving a chunk up as silence when it cannot be read at the lowest speed; past a lead-out the TOC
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
                               {std::int64_t{FPosition.load()}, std::int64_t{endLba}}));
  SetReadSpeed(kFastest);

  while (FPosition.load() < endLba) {
    const std::int32_t at = FPosition.load();
    if (OnProgress) OnProgress(*this, at);
    if (StopRequest()) break;
    const std::int32_t n = std::min(endLba - at, kChunkSectors);
    for (;;) {
      if (FReader.ReadAudio(at, records, n)) {
        SpeedUp();
        break;
      }
      if (!FVarSpeed || FAtMinSpeed || StopRequest()) {
        if (OnReadError) OnReadError(*this, at);
        if (!WaitReady(kReadyWaitSeconds)) {
          Say(*this, 35, "Cd has been removed during the read process");
          return false;
        }
        std::fill_n(records.begin(), static_cast<std::size_t>(n) * stride, std::uint8_t{0});
        FGeneratedCount += n;
        break;
      }
      SlowDown();
      Sleep(kRetryPause);
    }
    writer.WriteSectors(records, n);
    FPosition.store(at + n);
    if (StopRequest()) break;
  }

  if (FToc.TrackBeyondLeadOut && !StopRequest()) {
    Say(*this, 68, "Reading after CD end ...");
    while (!StopRequest() && FReader.ReadAudio(FPosition.load(), records, kBeyondLeadOutSectors)) {
      writer.WriteSectors(records, kBeyondLeadOutSectors);
      FPosition.store(FPosition.load() + kBeyondLeadOutSectors);
    }
  }
  return FPosition.load() >= endLba;
}

}  // namespace ferrolite
