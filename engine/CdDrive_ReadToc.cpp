// Reading the disc: the raw TOC into the disc model, the data method and the volume descriptor,
// the mode of every data track from its first sector's header, and the CD-Text.
#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "engine/CdDrive.h"

namespace ferrolite {
namespace {

constexpr std::size_t kRawTocSize = 4096;
constexpr std::size_t kSectorArea = 512;
constexpr std::size_t kCdTextArea = 384;
constexpr std::size_t kCdTextSize = 8192;
constexpr std::size_t kCdTextHeader = 4;
constexpr std::int32_t kFirstSectorOffset = 150;       // index 0 to the track's first sector
constexpr std::int32_t kDescriptorSectorOffset = 166;  // index 0 to sector 16 of the track
constexpr std::size_t kModeByte = 15;

// Type 1 (primary), "CD001", version 1, and the unused byte after it.
constexpr std::array<std::uint8_t, 8> kPrimaryDescriptor{0x01, 'C', 'D', '0', '0', '1', 0x01, 0x00};
constexpr std::size_t kMode1Descriptor = 16;
constexpr std::size_t kMode2Descriptor = 24;  // after the 8-byte sub-header of Mode 2 Form 1
constexpr std::size_t kSystemIdOffset = 8;
constexpr std::size_t kVolumeIdOffset = 40;
constexpr std::size_t kIdLength = 32;

std::string TrimmedText(std::span<const std::uint8_t> bytes) {
  const auto blank = [](std::uint8_t b) { return b <= 0x20; };
  auto first = std::find_if_not(bytes.begin(), bytes.end(), blank);
  auto last = std::find_if_not(bytes.rbegin(), std::make_reverse_iterator(first), blank).base();
  return std::string(first, last);
}

// Clears the copy flag however the TOC read ends.
class CopyingScope {
 public:
  explicit CopyingScope(TCdROM& drive) : drive_(drive) { drive_.SetCopying(true); }
  ~CopyingScope() { drive_.SetCopying(false); }
  CopyingScope(const CopyingScope&) = delete;
  CopyingScope& operator=(const CopyingScope&) = delete;

 private:
  TCdROM& drive_;
};

}  // namespace

bool TCdDrive::ReadToc() {
  if (FCopying.load()) return false;
  ClearToc();
  const CopyingScope copying(*this);
  try {
    return ReadTocLocked();
  } catch (const std::exception&) {
    return false;
  }
}

bool TCdDrive::ReadTocLocked() {
  std::vector<std::uint8_t> raw(kRawTocSize, 0);
  if (!ReadFullToc(raw)) return false;
  if (FToc.LoadFromRawToc(std::span(raw).first(kRawTocSize - 1)) == 0) return false;

  if (FToc.HasDataTracks()) {
    if (!ReadVolumeDescriptor()) return false;
    for (std::int64_t n = 1; n <= FToc.TrackCount; ++n) {
      if (!FToc.IsDataTrack(n)) continue;
      const auto sector = WorkBuffer(kSectorArea, kRecordWithSubSize);
      if (sector.size() < kRecordWithSubSize) return false;
      // An unreadable first sector leaves the mode the TOC suggested.
      if (!FReader.ReadData(FToc.TrackPregapStart(n) + kFirstSectorOffset, sector.first(kRecordWithSubSize), 1))
        continue;
      const auto mode = static_cast<std::uint8_t>(sector[kModeByte] & 0x0F);
      if (mode != 1 && mode != 2) return false;
      FToc.GetTrack(n)->Mode = mode;
    }
    FToc.VolumeLabel = FDiscTitle;
    FToc.SystemId = FDiscSystem;
  }

  if (FToc.HasAudioTracks()) {
    const auto text = WorkBuffer(kCdTextArea, kCdTextSize);
    std::size_t packBytes = 0;
    if (text.size() >= kCdTextSize && ReadCdText(text.first(kCdTextSize), packBytes) && packBytes > 0) {
      // Every pack that arrived is decoded: a cut-off answer would lose the texts of later tracks.
      FToc.DecodeCdText(text.first(kCdTextHeader + packBytes));
      if (FDiscTitle.empty())
        if (const TTrack* disc = FToc.GetTrack(0)) FDiscTitle = disc->Title;
    }
    if (!FToc.HasDataTracks()) {
      FDiscSystem = kAudioCd;
      FToc.VolumeLabel = kAudioCd;
    }
  }
  return true;
}

bool TCdDrive::ReadVolumeDescriptor() {
  std::int64_t n = 1;
  while (n < FToc.TrackCount && FToc.IsAudioTrack(n)) ++n;
  const std::int32_t frame = FToc.TrackPregapStart(n) + kDescriptorSectorOffset;

  bool found = false;
  if (FExtractSub.load()) found = FReader.SelectDataMethod(frame, 1) || FReader.SelectDataMethod(frame, 2);
  if (!found) found = FReader.SelectDataMethod(frame, 0);
  FDiscTitle.clear();
  FDiscSystem.clear();
  if (!found) return false;

  const auto sector = FReader.ProbeSector();
  const auto matches = [&sector](std::size_t at) {
    return std::equal(kPrimaryDescriptor.begin(), kPrimaryDescriptor.end(),
                      sector.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::optional<std::size_t> descriptor;
  if (matches(kMode1Descriptor))
    descriptor = kMode1Descriptor;
  else if (matches(kMode2Descriptor))
    descriptor = kMode2Descriptor;
  if (descriptor) {
    FDiscSystem = TrimmedText(sector.subspan(*descriptor + kSystemIdOffset, kIdLength));
    FDiscTitle = TrimmedText(sector.subspan(*descriptor + kVolumeIdOffset, kIdLength));
  }
  if (!FDiscTitle.empty() && FDiscSystem.empty()) FDiscSystem = kDefaultSystem;
  return true;
}

}  // namespace ferrolite
