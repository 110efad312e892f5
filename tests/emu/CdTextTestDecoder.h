#pragma once
// An independent reader of CD-Text packs for the tests: it checks what every pack says about
// itself (CRC, sequence, track number, character position) and returns the texts per track.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emu/Disc.h"

namespace ferrolite::emu::test {

// [type 0x80..0x85][track] -> text
using DecodedTexts = std::map<std::uint8_t, std::map<std::uint8_t, std::string>>;

inline std::uint16_t ReferenceCrc(const CdTextPack& p) {
  // Bit by bit, so it shares nothing with the code under test.
  std::uint32_t reg = 0;
  for (std::size_t i = 0; i < 16; ++i)
    for (int bit = 7; bit >= 0; --bit) {
      const std::uint32_t in = (std::uint32_t{p[i]} >> bit) & 1u;
      const std::uint32_t top = (reg >> 15) & 1u;
      reg = (reg << 1) & 0xFFFFu;
      if ((top ^ in) != 0) reg ^= 0x1021u;
    }
  return static_cast<std::uint16_t>(~reg & 0xFFFFu);
}

inline DecodedTexts DecodeTextPacks(const std::vector<CdTextPack>& packs) {
  DecodedTexts out;
  std::map<std::uint8_t, std::vector<const CdTextPack*>> byType;
  int lastTrack = 99;  // from the size information; the zeros that pad the last pack name no text
  for (std::size_t i = 0; i < packs.size(); ++i) {
    const CdTextPack& p = packs[i];
    if (p[0] == 0x8F && p[1] == 0) lastTrack = p[6];
    EXPECT_EQ(ReferenceCrc(p), (p[16] << 8) | p[17]) << "CRC of pack " << i;
    EXPECT_EQ(p[2], i) << "sequence number of pack " << i;
    EXPECT_EQ(p[3] & 0xF0, 0) << "block 0, single-byte characters";
    if (p[0] >= 0x80 && p[0] <= 0x85) byType[p[0]].push_back(&p);
  }
  for (const auto& [type, list] : byType) {
    std::uint8_t track = list.front()->at(1);
    std::string current;
    for (const CdTextPack* p : list) {
      EXPECT_EQ(p->at(1), track) << "track number field of a pack of type " << int{type};
      const std::size_t expectedPos = std::min<std::size_t>(current.size(), 15);
      EXPECT_EQ(p->at(3) & 0x0F, expectedPos) << "character position, type " << int{type};
      for (std::size_t k = 4; k < 16; ++k) {
        const char c = static_cast<char>(p->at(k));
        if (c == '\0') {
          if (track <= lastTrack) out[type][track] = current;
          current.clear();
          ++track;
        } else {
          current.push_back(c);
        }
      }
      // The next pack belongs to the text it starts in: the one still open.
    }
    EXPECT_TRUE(current.empty()) << "type " << int{type} << " ends inside a text";
  }
  return out;
}

}  // namespace ferrolite::emu::test
