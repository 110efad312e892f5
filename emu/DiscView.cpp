#include "emu/DiscView.h"

#include <algorithm>
#include <bit>

namespace ferrolite::emu {
namespace {

constexpr std::uint8_t kXaDiscType = 0x20;
constexpr std::size_t kSubmodeByte = 18;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::size_t kPChannelBits = 96;

bool StartsWithSync(ConstSectorSpan s) { return std::equal(kSyncPattern.begin(), kSyncPattern.end(), s.begin()); }

// Concealment gone wrong: every byte differs from the true sample (an odd mask is never zero).
void Garble(SectorSpan s) {
  for (std::size_t i = 0; i < s.size(); ++i) s[i] ^= static_cast<std::uint8_t>((i * 13) | 1);
}

}  // namespace

SectorLayout LayoutOf(SectorType type) {
  switch (type) {
    case SectorType::Audio:
      return {0, 0, kSectorSize, 0};
    case SectorType::Mode1:
      return {0, 16, 2048, 288};
    case SectorType::Mode2Formless:
      return {0, 16, 2336, 0};
    case SectorType::Mode2Form1:
      return {8, 24, 2048, 280};
    case SectorType::Mode2Form2:
      return {8, 24, 2324, 4};
  }
  return {0, 0, kSectorSize, 0};
}

SectorType DiscView::TypeAt(std::int32_t lba) {
  const DiscTrack* track = disc_.TrackAt(lba);
  if (track == nullptr) return SectorType::Audio;
  switch (track->mode) {
    case TrackMode::Audio:
      return SectorType::Audio;
    case TrackMode::Mode1:
      return SectorType::Mode1;
    case TrackMode::Mode2Form1:
      return SectorType::Mode2Form1;
    case TrackMode::Mode2Form2:
      return SectorType::Mode2Form2;
    case TrackMode::Mode2:
      break;
  }
  // A Mode 2 track of an XA disc says each sector's form in its sub-header; elsewhere it is formless.
  const DiscSession* session = disc_.SessionOf(*track);
  if (session == nullptr || session->discType != kXaDiscType) return SectorType::Mode2Formless;
  return (Raw(lba)[kSubmodeByte] & kSubmodeForm2) != 0 ? SectorType::Mode2Form2 : SectorType::Mode2Form1;
}

ConstSectorSpan DiscView::Raw(std::int32_t lba) {
  if (!raw_.valid || raw_.lba != lba) {
    disc_.ReadSector(lba, raw_.bytes);
    raw_.lba = lba;
    raw_.valid = true;
  }
  return raw_.bytes;
}

void DiscView::SetGarbled(std::optional<std::int32_t> lba) {
  if (garbled_ == lba) return;
  garbled_ = lba;
  for (Cached& c : physical_) c.valid = false;
}

ConstSectorSpan DiscView::Physical(std::int32_t lba) {
  for (const Cached& c : physical_)
    if (c.valid && c.lba == lba) return c.bytes;
  Cached& slot = physical_[nextPhysical_];
  nextPhysical_ = (nextPhysical_ + 1) % physical_.size();
  slot.lba = lba;
  slot.valid = true;
  if (lba < 0 || lba >= disc_.ReadableEnd()) {
    slot.bytes.fill(0);
  } else {
    disc_.ReadSector(lba, slot.bytes);
    // Data lies scrambled on the disc; outside the tracks (lead-outs, lead-ins) the sector says
    // what it is by its sync.
    const DiscTrack* track = disc_.TrackAt(lba);
    if (track != nullptr ? !track->IsAudio() : StartsWithSync(slot.bytes)) {
      ScrambleSector(slot.bytes);
    } else if (Garbled(lba)) {
      Garble(slot.bytes);
    }
  }
  return slot.bytes;
}

void DiscView::AudioStream(std::int32_t lba, SectorSpan out) {
  const std::int64_t start = std::int64_t{lba} * std::int64_t{kSectorSize} + profile_.readOffsetBytes;
  constexpr auto kSize = static_cast<std::int64_t>(kSectorSize);
  // Floor division, so that a negative offset reaches back into the sector before.
  const std::int64_t first = start >= 0 ? start / kSize : -((-start + kSize - 1) / kSize);
  const auto skip = static_cast<std::size_t>(start - first * kSize);
  const ConstSectorSpan head = Physical(static_cast<std::int32_t>(first));
  std::copy(head.begin() + static_cast<std::ptrdiff_t>(skip), head.end(), out.begin());
  if (skip == 0) return;
  const ConstSectorSpan tail = Physical(static_cast<std::int32_t>(first + 1));
  std::copy_n(tail.begin(), skip, out.begin() + static_cast<std::ptrdiff_t>(kSectorSize - skip));
}

void DiscView::RawSubchannel(std::int32_t lba, SubchannelSpan out) {
  std::int32_t source = lba + profile_.subchannel.qOffset;
  if (source < 0 || source >= disc_.ReadableEnd()) source = lba;
  disc_.ReadSubchannel(source, out);
}

// MMC's formatted Q: the 12 Q bytes (CONTROL/ADR, TNO, INDEX, MIN, SEC, FRAME, ZERO, AMIN, ASEC,
// AFRAME, CRC), three pad bytes, and the P flag in bit 7 of byte 15.
void DiscView::FormattedQ(std::int32_t lba, std::span<std::uint8_t, kFormattedQBytes> out) {
  std::array<std::uint8_t, kSubchannelSize> raw{};
  std::array<std::uint8_t, kSubchannelSize> channels{};
  RawSubchannel(lba, raw);
  UnpackSubchannel(raw, channels);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::copy_n(channels.begin() + kQChannelSize, kQChannelSize, out.begin());
  std::size_t pBits = 0;
  for (std::size_t i = 0; i < kQChannelSize; ++i) pBits += static_cast<std::size_t>(std::popcount(channels[i]));
  // P is a flag repeated over the whole frame; the majority of its bits decides.
  if (pBits * 2 >= kPChannelBits) out[15] = 0x80;
}

}  // namespace ferrolite::emu
