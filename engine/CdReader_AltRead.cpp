// The alternative data method. Audio-type reads return data sectors scrambled and shifted: the
// frame read at address a holds, from the sync offset s on, the start of sector a + shift, and
// before s the end of the sector before. Each sector is stitched from two neighbouring frames; the
// carry keeps the head of the next sector (and sub-channel blocks read ahead) between calls, so
// that sequential reads never read a frame twice.
#include <algorithm>

#include "engine/CdReader.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kPrimeWaitSeconds = 10;
constexpr std::size_t kSyncCheckSize = 11;
constexpr std::size_t kLastSyncStart = 2340;
constexpr int kMaxSyncAttempts = 6;

const auto kSyncCheck = std::span(kSyncPattern).first<kSyncCheckSize>();

bool IsSync(std::span<const std::uint8_t> at) { return std::equal(kSyncCheck.begin(), kSyncCheck.end(), at.begin()); }
bool IsSilence(std::span<const std::uint8_t> at) {
  return std::all_of(at.begin(), at.begin() + kSyncCheckSize, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::span<std::uint8_t> TCdReader::Frame(std::size_t i) {
  return FBuffer.Span().subspan(i * FData.RecordSize, FData.RecordSize);
}

std::span<std::uint8_t, kSubchannelSize> TCdReader::CarryBlock(std::size_t j) {
  return std::span(FCarry).subspan(kSectorSize + j * kSubchannelSize).first<kSubchannelSize>();
}

bool TCdReader::PrimeCarry(std::int32_t lba) {
  FNextSector = lba;
  if (!FOwner.WaitReady(kPrimeWaitSeconds)) return false;
  const std::int32_t e = FSectorShift;
  const bool sub = FData.SubMode != 0;
  // The head of sector lba lies in the frame at lba - e; with sub-channel the blocks of the
  // sectors the next read does not return itself are read here as well.
  std::int32_t start = lba - e;
  std::int32_t frames = 1;
  if (sub) {
    if (e < -1 || e > 1) return false;
    if (e == -1) {
      start = lba;
      frames = 2;
    }
  }
  if (!SendRead(FData, start, frames, FBuffer.Span().first(static_cast<std::size_t>(frames) * FData.RecordSize)))
    return false;

  const auto first = Frame(0);
  std::size_t s = 0;
  while (s <= kLastSyncStart && !IsSync(first.subspan(s))) ++s;
  if (s > kLastSyncStart) return false;
  FSyncOffset = static_cast<std::int32_t>(s);

  const auto head = Frame(sub && e == -1 ? 1 : 0).subspan(s, kSectorSize - s);
  std::copy(head.begin(), head.end(), FCarry.begin());
  if (sub) {
    // Blocks of lba (and lba + 1) in carry slots 0 (and 1).
    for (std::size_t j = 0; j < static_cast<std::size_t>(1 - e); ++j) {
      const auto block = Frame(j).subspan(kSectorSize, kSubchannelSize);
      std::copy(block.begin(), block.end(), CarryBlock(j).begin());
    }
  }
  return true;
}

bool TCdReader::ReadShifted(std::int32_t lba, std::span<std::uint8_t> buffer, std::int32_t count) {
  const std::int32_t e = FSectorShift;
  const bool sub = FData.SubMode != 0;
  const auto fail = [this] {
    FNextSector = kNoSector;
    FLastReadOk = false;
    return false;
  };
  // With sub-channel the blocks are matched to sectors for these shifts only.
  if (sub && (e < -1 || e > 1)) return fail();

  const auto n = static_cast<std::size_t>(count);
  bool scrambled = false;
  for (int attempts = 1;; ++attempts) {
    if (lba != FNextSector && !PrimeCarry(lba)) return fail();
    FNextSector = lba + count;
    if (!SendRead(FData, lba - e + 1, count, FBuffer.Span().first(n * FData.RecordSize))) return fail();
    const auto check = Frame(0).subspan(static_cast<std::size_t>(FSyncOffset));
    scrambled = IsSync(check);
    if (scrambled || IsSilence(check)) break;
    // The frames are not where the carry says: measure the sync offset again.
    FNextSector = kNoSector;
    if (attempts >= kMaxSyncAttempts) return fail();
  }

  const auto s = static_cast<std::size_t>(FSyncOffset);
  const std::size_t outRecord = RecordSizeFor(FData.SubMode);
  for (std::size_t k = 0; k < n; ++k) {
    const auto out = buffer.subspan(k * outRecord).first<kSectorSize>();
    const auto headFrom = k == 0 ? std::span<const std::uint8_t>(FCarry).first(kSectorSize - s)
                                 : std::span<const std::uint8_t>(Frame(k - 1)).subspan(s, kSectorSize - s);
    std::copy(headFrom.begin(), headFrom.end(), out.begin());
    const auto tail = Frame(k).first(s);
    std::copy(tail.begin(), tail.end(), out.begin() + static_cast<std::ptrdiff_t>(kSectorSize - s));
    if (scrambled) ScrambleSector(out);
  }

  // Carry slot j holds the block of sector lba + j; frame i was read at lba - e + 1 + i.
  const auto carried = static_cast<std::size_t>(sub ? 1 - e : 0);
  std::array<std::uint8_t, 2 * kSubchannelSize> oldBlocks{};
  std::copy(FCarry.begin() + kSectorSize, FCarry.end(), oldBlocks.begin());
  const auto blockOf = [&](std::size_t sector) -> std::span<const std::uint8_t, kSubchannelSize> {
    if (sector < carried)
      return std::span<const std::uint8_t>(oldBlocks).subspan(sector * kSubchannelSize).first<kSubchannelSize>();
    return std::span<const std::uint8_t>(Frame(sector - carried)).subspan(kSectorSize).first<kSubchannelSize>();
  };
  if (sub) {
    for (std::size_t k = 0; k < n; ++k)
      UnpackSubchannel(blockOf(k), buffer.subspan(k * outRecord + kSectorSize).first<kSubchannelSize>());
    for (std::size_t j = 0; j < carried; ++j) {
      const auto block = blockOf(n + j);
      std::copy(block.begin(), block.end(), CarryBlock(j).begin());
    }
  }
  const auto head = Frame(n - 1).subspan(s);
  std::copy(head.begin(), head.end(), FCarry.begin());
  FLastReadOk = true;
  return true;
}

}  // namespace ferrolite
