// CUE sheets from anywhere: parsing, laying out with file sizes taken from the input, and the
// sub-channel and CD-Text built from the result must end in a CueError or a disc, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "emu/CdTextEncoder.h"
#include "emu/CueLayout.h"
#include "emu/CueSheet.h"
#include "emu/SubchannelSynth.h"

namespace {

using namespace ferrolite::emu;

class LaidOutDisc final : public Disc {
 public:
  void ReadSector(std::int32_t lba, std::span<std::uint8_t, 2352> out) const override {
    CheckReadable(lba);
    ReadGenerated(lba, out);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CueSheet sheet;
  try {
    sheet = ParseCueSheet(text);
  } catch (const CueError&) {
    return 0;
  }
  // File sizes from the input's first bytes: sometimes whole sectors, sometimes not, some tiny.
  std::vector<std::uint64_t> sizes;
  for (std::size_t i = 0; i < sheet.files.size(); ++i) {
    const std::uint64_t b = size > 0 ? data[i % size] : 0;
    sizes.push_back(b * 2352 * 97 + (b % 4 == 0 ? b : 0));
  }
  CueLayout layout;
  try {
    layout = LayOutCueSheet(sheet, sizes);
  } catch (const CueError&) {
    return 0;
  }
  LaidOutDisc disc;
  disc.tracks = layout.tracks;
  disc.sessions = layout.sessions;
  disc.mcn = sheet.catalog;
  disc.discText = sheet.text;
  disc.qCodeFrames = size % 2 == 0;
  std::array<std::uint8_t, 96> raw{};
  std::array<std::uint8_t, 2352> sector{};
  const auto probe = [&](std::int32_t lba) {
    if (lba < 0 || lba >= disc.ReadableEnd()) return;
    disc.ReadSubchannel(lba, raw);
    disc.ReadSector(lba, sector);
  };
  for (const DiscTrack& t : disc.tracks) {
    for (const TrackIndex& i : t.indexes) probe(i.lba);
    probe(t.end - 1);
    probe(t.end);
  }
  for (const DiscSession& s : disc.sessions) {
    probe(s.leadOutStart + disc.LeadOutLength(s) - 1);
    probe(s.leadOutStart + disc.LeadOutLength(s));
  }
  try {
    EncodeCdText(disc);
  } catch (const std::length_error&) {
  }
  return 0;
}
