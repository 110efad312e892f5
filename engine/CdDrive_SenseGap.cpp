// Gap sensing: measures an unreadable area of a data track without trying every sector of it.
// Forward to the first unreadable sector, ahead in growing steps until a sector reads again, back
// one sector at a time to the last unreadable one, then the area from the first to the last
// unreadable sector is filled with generated sectors, every one of them named as not read.
#include <algorithm>

#include "engine/CdDrive.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kReadyWaitSeconds = 30;
constexpr platform::Millis kFineScanPause{100};

void Say(TCdDrive& drive, int number, std::string_view text) {
  if (drive.OnStatus) drive.OnStatus(drive, drive.MessageText(number, text));
}

}  // namespace

bool TCdDrive::SenseGap(TFileWriter& writer, std::int32_t& gapStart, std::int32_t step, std::int32_t& gapEnd) {
  // Records go to the writer as they are read, so both must agree on the record size.
  const std::size_t stride = TCdReader::RecordSizeFor(FReader.DataMethod().SubMode);
  if (step < 1 || static_cast<std::size_t>(writer.RecordSize()) != stride) return false;
  const auto buffer = WorkBuffer(kScanBufferOffset, static_cast<std::size_t>(kChunkSectors) * stride);
  if (buffer.size() < static_cast<std::size_t>(kChunkSectors) * stride) return false;
  const auto record = buffer.first(stride);
  const auto progress = [this](std::int32_t lba) {
    if (OnProgress) OnProgress(*this, lba);
  };
  // A sector read here comes with the sub-channel block of the sector the drive's offset away,
  // and the writer realigns only continuous stretches: on such a drive the block is generated.
  const auto keep = [&](std::int32_t lba) {
    if (FReader.DataSubOffset() != 0 && FToc.CurrentTrack != nullptr) PutPqBlock(*FToc.CurrentTrack, lba, record);
    writer.WriteSectors(record, 1);
  };

  // Forward: everything up to the first unreadable sector is kept.
  std::int32_t i = gapStart;
  Say(*this, 4, "Sensing GAP start ...");
  writer.Seek(gapStart);
  while (i <= gapEnd) {
    progress(i);
    if (StopRequest()) return false;
    if (!FReader.ReadData(i, record, 1)) {
      if (StopRequest()) return false;
      break;
    }
    keep(i);
    ++i;
  }
  if (i > gapEnd) {
    // No unreadable sector up to the limit: what was read stays written and reading goes on
    // after it, so the image and the resume point agree.
    gapStart = i;
    Say(*this, 7, "Restarting extraction");
    FStats.Position.store(i);
    return true;
  }

  // Coarse: ahead until a sector reads again (or the limit), in steps that double from one sector
  // up to `step`. A scratch is often short, and two close ones must not become one gap: what lies
  // between them is read, not filled. A long area still costs a step per `step` sectors.
  gapStart = i;
  std::int64_t distance = 1;
  std::int64_t e = std::int64_t{i} + distance;
  Say(*this, 8, "Sensing COARSE GAP end ...");
  while (e <= gapEnd) {
    const auto at = static_cast<std::int32_t>(e);
    progress(at);
    if (StopRequest()) return false;
    if (FReader.ReadData(at, record, 1)) break;
    distance = distance < step ? std::min<std::int64_t>(distance * 2, step) : distance + step;
    e = std::int64_t{i} + distance;
  }
  std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(e, gapEnd));

  if (!WaitReady(kReadyWaitSeconds)) return false;
  const std::int32_t resume = end;
  Say(*this, 9, "Sensing FINE GAP end ...");
  MechanicsPause(kFineScanPause);

  // Fine: back one sector at a time, keeping what reads, to the last unreadable sector.
  while (end > gapStart) {
    progress(end);
    if (StopRequest()) return false;
    if (OnStatus) OnStatus(*this, FormatText("Sensing FINE GAP end (%.6d) ...", {std::int64_t{end}}));
    if (!FReader.ReadData(end, record, 1)) {
      if (StopRequest()) return false;
      break;
    }
    writer.Seek(end);
    keep(end);
    --end;
  }

  // Fill from the first unreadable sector up to and including the last one found: a sector left
  // unwritten would keep whatever the file held there.
  writer.Seek(gapStart);
  Say(*this, 34, "Filling RING");
  // The first and the last were tried and failed; those between were never tried.
  GiveUpSectors(gapStart, gapStart, SectorState::GeneratedError);
  GiveUpSectors(gapStart + 1, end - 1, SectorState::GapFill);
  if (end > gapStart) GiveUpSectors(end, end, SectorState::GeneratedError);
  for (std::int32_t lba = gapStart; lba <= end; ++lba) {
    GenerateSector(record, lba);
    writer.WriteSectors(record, 1);
    FStats.Position.store(lba + 1);
  }
  gapEnd = end;

  if (!WaitReady(kReadyWaitSeconds)) return false;
  Say(*this, 7, "Restarting extraction");
  // When the coarse scan met no readable sector before the limit, the limit itself is the last
  // unreadable sector: reading goes on after it, never at it again.
  const std::int32_t next = std::max(resume, end + 1);
  FStats.Position.store(next);
  writer.Seek(next);
  return true;
}

}  // namespace ferrolite
