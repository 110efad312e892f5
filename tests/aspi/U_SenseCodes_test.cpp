#include "aspi/U_SenseCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace ferrolite {
namespace {

TEST(SenseCodeTable, HasTheDocumentedShape) {
  const auto table = SenseCodeTable();
  ASSERT_EQ(table.size(), 220U);

  std::map<int, int> perKey;
  std::set<std::tuple<int, int, int>> triples;
  for (const SenseRecord& r : table) {
    ++perKey[r.key];
    EXPECT_TRUE(triples.emplace(r.key, r.asc, r.ascq).second)
        << "duplicate " << int{r.key} << ' ' << int{r.asc} << ' ' << int{r.ascq};
    EXPECT_FALSE(r.text.empty());
    EXPECT_LE(r.text.size(), 101U);
  }
  // Keys 07h, 08h and 0Ch-0Fh must stay absent, which the exact map comparison checks.
  const std::map<int, int> expected{{0x00, 1},  {0x01, 26}, {0x02, 22}, {0x03, 36}, {0x04, 25},
                                    {0x05, 50}, {0x06, 41}, {0x09, 7},  {0x0A, 2},  {0x0B, 10}};
  EXPECT_EQ(perKey, expected);

  for (const auto& [key, count] : perKey) {
    EXPECT_TRUE(triples.contains({key, 0, 0})) << "no fall-back for key " << key;
  }
  EXPECT_EQ(table.front().text, "No error reported by device.");
  EXPECT_EQ(table.back().text, "Aborted command, Audio play operation aborted");
}

TEST(SenseCodeText, EveryRecordFindsItsOwnText) {
  for (const SenseRecord& r : SenseCodeTable()) {
    EXPECT_EQ(SenseCodeText(r.key, r.asc, r.ascq), r.text);
  }
}

TEST(SenseCodeText, ExactMatchThenKeyFallBack) {
  struct Case {
    std::uint8_t key, asc, ascq;
    const char* text;
  };
  const std::array cases{
      Case{0x02, 0x3A, 0x00, "NOT READY, no CD inserted"},
      Case{0x00, 0x00, 0x00, "No error reported by device."},
      Case{0x01, 0x0B, 0x00, "Warning "},  // trailing blank is part of the text
      Case{0x01, 0x5D, 0xFF, "logical unit prediction thresold exceeded (false)"},
      Case{0x09, 0x80, 0x05, "Illegal pause length"},  // listed after 80/07, still found
      // Not listed: the key's own (key, 0, 0) text.
      Case{0x03, 0x11, 0x04, "Unknown Medium error"},
      Case{0x05, 0x24, 0x01, "Illegal request, Unknown cause"},
      Case{0x03, 0x00, 0x05, "Unknown Medium error"},
      Case{0x06, 0xFF, 0x00, "Unit attention, Unknown cause"},
      Case{0x0B, 0x11, 0x12, "Aborted command, unknown cause"},
      // Keys without entries have no fall-back either.
      Case{0x07, 0x27, 0x00, ""},
      Case{0x07, 0x00, 0x00, ""},
      Case{0x0F, 0x00, 0x01, ""},
      Case{0xFF, 0x3A, 0x00, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SenseCodeText(c.key, c.asc, c.ascq), c.text)
        << std::hex << int{c.key} << ' ' << int{c.asc} << ' ' << int{c.ascq};
  }
}

}  // namespace
}  // namespace ferrolite
