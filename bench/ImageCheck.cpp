#include "bench/ImageCheck.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <utility>
#include <vector>

namespace ferrolite::bench {
namespace {

constexpr std::size_t kMain = 2352;
constexpr std::uint32_t kBatch = 1024;  // sectors per read: large enough that the disk streams

void SwapPairs(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace

std::optional<std::string> CompareImage(const std::filesystem::path& bin, const ImageCheck& check) {
  if (check.record < kMain) return "a record of " + std::to_string(check.record) + " bytes holds no sector";
  std::error_code ec;
  const std::uintmax_t binBytes = std::filesystem::file_size(bin, ec);
  if (ec) return "cannot read " + bin.string();
  const std::uintmax_t imageBytes = std::filesystem::file_size(check.image, ec);
  if (ec) return "cannot read " + check.image.string();
  const std::uintmax_t total = binBytes / kMain;
  const std::uint32_t gap = std::min(check.missingBeforeAudio, check.firstAudio);
  const std::uint32_t gapStart = check.firstAudio - gap;
  const std::uintmax_t sectors = check.dataOnly ? std::min<std::uintmax_t>(total, gapStart) : total;
  const std::uintmax_t expected = check.dataOnly ? sectors : total - std::min<std::uintmax_t>(gap, total);
  if (check.dataOnly ? imageBytes < expected * check.record : imageBytes != expected * check.record)
    return "the image has " + std::to_string(imageBytes / check.record) + " sectors, " + std::to_string(expected) +
           " expected";

  std::ifstream source(bin, std::ios::binary);
  std::ifstream image(check.image, std::ios::binary);
  std::vector<std::uint8_t> want(std::size_t{kBatch} * kMain);
  std::vector<std::uint8_t> got(std::size_t{kBatch} * check.record);
  for (std::uintmax_t lba = 0; lba < sectors;) {
    if (lba == gapStart && gap > 0) {
      source.seekg(static_cast<std::streamoff>(std::uintmax_t{check.firstAudio} * kMain));
      lba = check.firstAudio;
      continue;
    }
    const std::uintmax_t stop = lba < gapStart ? std::min<std::uintmax_t>(sectors, gapStart) : sectors;
    const auto n = static_cast<std::uint32_t>(std::min<std::uintmax_t>(kBatch, stop - lba));
    source.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(std::size_t{n} * kMain));
    image.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(std::size_t{n} * check.record));
    if (!source || !image) return "read error at sector " + std::to_string(lba);
    for (std::uint32_t i = 0; i < n; ++i, ++lba) {
      const auto w = std::span(want).subspan(std::size_t{i} * kMain, kMain);
      const auto g = std::span(got).subspan(std::size_t{i} * check.record, kMain);
      if (check.swappedAudio && lba >= check.firstAudio) SwapPairs(g);
      if (!std::equal(w.begin(), w.end(), g.begin())) return "sector " + std::to_string(lba) + " differs";
    }
  }
  return std::nullopt;
}

}  // namespace ferrolite::bench
