// The chunk reader of data tracks: one command per chunk while reading goes well, sector by sector
// after trouble; an unreadable sector is generated (pregap zone, past the readable end), replaced
// by a marker (nibble method) or handed back for gap sensing (multiple-gaps method, or a hang).
#include "aspi/WnASPI32.h"
#include "engine/CdDrive.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kEdgeZone = 150;         // pregap zone after index 0; unreadable end before EndLba
constexpr std::int32_t kChunkModeStreak = 5;    // above: try the whole chunk with one command
constexpr std::int32_t kSpeedUpStreak = 9;      // above, after a good chunk: ask for more speed
constexpr std::int32_t kRestartStreak = 10;     // the good chunk that announces normal reading again
constexpr std::int32_t kEarlyZoneFirst = 700;   // chunks starting in [700, 1200): early read errors
constexpr std::int32_t kEarlyZoneEnd = 1200;
constexpr std::int32_t kGapSensingMethod = 1;

void Say(TCdDrive& drive, int number, std::string_view text) {
  if (drive.OnStatus) drive.OnStatus(drive, drive.MessageText(number, text));
}

}  // namespace

bool TCdDrive::ReadChunk(std::int32_t lba, std::span<std::uint8_t> buffer, std::int32_t count) {
  const TTrack* track = FToc.CurrentTrack;
  const std::size_t stride = TCdReader::RecordSizeFor(FReader.DataMethod().SubMode);
  if (track == nullptr || count < 1 || count > kChunkSectors || buffer.size() / stride < static_cast<std::size_t>(count))
    return false;
  const auto record = [&](std::int32_t r) { return buffer.subspan(static_cast<std::size_t>(r) * stride, stride); };

  if (FPastTrackEnd) {
    for (std::int32_t r = 0; r < count; ++r) {
      if (StopRequest()) return false;
      GenerateSector(record(r), lba + r);
    }
    return true;
  }

  const std::int32_t pregapZoneEnd = track->Index[0] + kEdgeZone;
  const std::int32_t readableEnd = track->EndLba - kEdgeZone;
  if (FReadStreak > kChunkModeStreak) {
    if (FReader.ReadData(lba, buffer.first(static_cast<std::size_t>(count) * stride), count)) {
      ++FReadStreak;
      if (FReadStreak > kSpeedUpStreak) {
        if (FReadStreak == kRestartStreak) Say(*this, 7, "Restarting extraction");
        SpeedUp();
      }
      return !StopRequest();
    }
    if (pregapZoneEnd < lba && lba + count <= readableEnd) {
      Say(*this, 10, "bozo read ...");
      FBadAreaSeen = true;
      FReadStreak = 0;
    }
  }
  ++FReadStreak;

  for (std::int32_t r = 0; r < count; ++r) {
    const std::int32_t c = lba + r;
    if (OnProgress) OnProgress(*this, lba);
    if (StopRequest() || !MediumPresent()) return false;
    const auto rec = record(r);
    if (FPastTrackEnd) {
      GenerateSector(rec, c);
    } else if (!FReader.ReadData(c, rec, 1)) {
      // The speed command below is a command of its own: the driver must still see that the
      // read itself hung.
      const bool hung = FTimedOut;
      SlowDown();
      FTimedOut = hung;
      FPastTrackEnd = c > readableEnd;
      if (FPastTrackEnd || lba <= pregapZoneEnd) {
        GenerateSector(rec, c);
      } else {
        FReadStreak = 0;
        if (!FBadAreaSeen && lba >= kEarlyZoneFirst && lba < kEarlyZoneEnd) FToc.EarlyReadErrors = true;
        FBadAreaSeen = true;
        if (FMethod == kGapSensingMethod) return false;
        if (hung) {
          BuildBadSectorMarker(rec, c);
          FPosition.store(c + 1);
          return false;
        }
        if (OnReadError) OnReadError(*this, c);
        if (StopRequest()) return false;
        BuildBadSectorMarker(rec, c);
      }
    }
    if (StopRequest()) return false;
  }
  return true;
}

}  // namespace ferrolite
