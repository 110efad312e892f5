// Any bytes as a drive's CD-Text answer, decoded into a two-session disc model and listed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "disc/U_TocObj.h"

namespace {

// Two sessions: tracks 1 and 2, then track 3.
std::vector<std::uint8_t> DiscAnswer() {
  const std::initializer_list<std::initializer_list<std::uint8_t>> descriptors = {
      {1, 0x10, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0},  {1, 0x10, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0},
      {1, 0x10, 0, 0xA2, 0, 0, 0, 0, 0, 40, 0}, {1, 0x10, 0, 0x01, 0, 0, 0, 0, 0, 2, 0},
      {1, 0x10, 0, 0x02, 0, 0, 0, 0, 0, 20, 0}, {1, 0x50, 0, 0xB0, 2, 0, 0, 1, 79, 0, 0},
      {2, 0x14, 0, 0xA0, 0, 0, 0, 0, 3, 0, 0},  {2, 0x14, 0, 0xA1, 0, 0, 0, 0, 3, 0, 0},
      {2, 0x14, 0, 0xA2, 0, 0, 0, 0, 9, 0, 0},  {2, 0x14, 0, 0x03, 0, 0, 0, 0, 3, 30, 0},
  };
  const std::size_t length = 2 + descriptors.size() * 11;
  std::vector<std::uint8_t> out{0, static_cast<std::uint8_t>(length), 1, 2};
  for (const auto& d : descriptors) out.insert(out.end(), d);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrolite;
  static const std::vector<std::uint8_t> disc = DiscAnswer();
  TRawToc toc;
  if (toc.LoadFromRawToc(disc) == 0) __builtin_trap();  // the fixed disc must load

  const std::span<const std::uint8_t> answer(data, size);
  toc.DecodeCdText(answer);
  toc.DecodeCdText(answer);  // a second decode appends

  std::vector<std::string> listing;
  toc.GetTocListing(listing);
  std::ostringstream sink;
  for (std::size_t i = 0; i < toc.EntryCount(); ++i) {
    toc.GetEntry(static_cast<std::int64_t>(i))->WriteTrackRecord(sink);
    toc.GetEntry(static_cast<std::int64_t>(i))->WriteCueTrack(sink);
  }
  return 0;
}
