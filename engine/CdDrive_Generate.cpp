// Sectors written without being read: generated sectors for areas that are not read (pregaps,
// gaps, the unreadable end of a track) and the marker that stands for one unreadable sector.
#include <algorithm>

#include "engine/CdDrive.h"

namespace ferrolite {
namespace {

SectorRanges RangesWhere(const SectorMap& map, bool (*which)(SectorState)) {
  SectorRanges out;
  for (const auto& r : map.Ranges())
    if (which(r.state)) out.Add(r.first, r.first + r.count - 1);
  return out;
}
SectorRanges UnreadableIn(const SectorMap& map) { return RangesWhere(map, IsUnreadable); }
SectorRanges GeneratedIn(const SectorMap& map) { return RangesWhere(map, IsGenerated); }

// The marker's bytes depend on the LBA alone, so a resumed or repeated dump writes the same image.
std::uint32_t MarkerSeed(std::int32_t lba) {
  std::uint32_t h = static_cast<std::uint32_t>(lba) ^ 0x5EC7B0D5u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

void TCdDrive::PutPqBlock(const TTrack& track, std::int32_t lba, std::span<std::uint8_t> record) {
  if (record.size() < kRecordWithSubSize) return;
  const auto block = record.subspan(kSectorSize, kSubchannelSize);
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  track.BuildPQSubchannel(lba, block.first<kPqBlockSize>());
}

void TCdDrive::PutStretchPqBlock(std::int32_t lba, std::span<std::uint8_t> record) const {
  if (record.size() < kRecordWithSubSize) return;
  const std::int32_t at = lba + FStretchSubOffset;
  if (const TTrack* track = TrackHolding(at)) {
    PutPqBlock(*track, at, record);
  } else {
    std::fill(record.begin() + kSectorSize, record.end(), std::uint8_t{0});
  }
}

void TCdDrive::GenerateSector(std::span<std::uint8_t> record, std::int32_t lba) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  if (record.size() < kSectorSize) return;
  const TTrack* track = FToc.CurrentTrack;
  // Mode 1 and Mode 2 get a proper header (Mode 1 also EDC and parity); other modes stay silence.
  if (track != nullptr && (track->Mode == 1 || track->Mode == 2))
    BuildSector(record.first<kSectorSize>(), track->Mode, lba + kLbaToFrame);
  PutStretchPqBlock(lba, record);
}

void TCdDrive::NoteStates(std::int32_t first, std::int32_t count, SectorState state) {
  if (count <= 0) return;
  const std::lock_guard lock(FMapMutex);
  FMap.Set(first, count, state);
  FPendingStates.push_back({first, count, state});
  UpdateCountsLocked();
}

void TCdDrive::UpdateCountsLocked() {
  FUnreadableCount.store(static_cast<std::int32_t>(UnreadableIn(FMap).Count()));
  FGeneratedCount.store(static_cast<std::int32_t>(GeneratedIn(FMap).Count()));
}

void TCdDrive::GiveUpSectors(std::int32_t first, std::int32_t last, SectorState state) {
  if (last < first) return;
  NoteStates(first, last - first + 1, state);
  if (OnReadError)
    for (std::int32_t lba = first; lba <= last; ++lba) OnReadError(*this, lba);
}

void TCdDrive::NoteGenerated(std::int32_t first, std::int32_t end) {
  NoteStates(first, end - first, SectorState::BetweenSessions);
}

void TCdDrive::SectorsWritten(const TWrittenRecords& written) {
  const std::int32_t first = written.first;
  const std::int32_t count = written.count;
  std::vector<SectorMap::Range> lines{{first, count, SectorState::Read}};
  {
    const std::lock_guard lock(FMapMutex);
    FMap.Set(first, count, SectorState::Read);
    // What was noted for these sectors is what they now hold; notes beyond them wait for their write.
    const std::int64_t end = std::int64_t{first} + count;
    std::erase_if(FPendingStates, [&](const SectorMap::Range& r) {
      const std::int32_t from = std::max(r.first, first);
      const auto to = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{r.first} + r.count, end));
      if (from >= to) return false;
      FMap.Set(from, to - from, r.state);
      lines.push_back({from, to - from, r.state});
      return from == r.first && to == r.first + r.count;
    });
  }
  // The file learns of the sectors only now that the image holds them.
  if (FMapFile)
    for (const auto& line : lines) FMapFile->Append(line);
  // Everything below the position these records were handed over at is written and stays: the
  // hashes may read up to there.
  if (FHasher) FHasher->Advance(written.settled);
}

SectorMap TCdDrive::JobMap() const {
  const std::lock_guard lock(FMapMutex);
  return FMap;
}

SectorRanges TCdDrive::UnreadableSectors() const { return UnreadableIn(JobMap()); }

SectorRanges TCdDrive::GeneratedSectors() const { return GeneratedIn(JobMap()); }

void TCdDrive::BuildBadSectorMarker(std::span<std::uint8_t> record, std::int32_t lba) {
  if (record.size() < kSectorSize) {
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    return;
  }
  ferrolite::BuildBadSectorMarker(record.first<kSectorSize>(), lba, MarkerSeed(lba));
  // The sub-channel file stays a valid P/Q stream across the marker: the block is generated as
  // for any sector that was not read.
  if (record.size() > kSectorSize) std::fill(record.begin() + kSectorSize, record.end(), std::uint8_t{0});
  PutStretchPqBlock(lba, record);
  ++FMarkerCount;
}

}  // namespace ferrolite
