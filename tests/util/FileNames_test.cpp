#include "util/FileNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace ferrolite {
namespace {

struct SafeCase {
  const char* title;
  std::string input;
  std::string expected;
};

TEST(SafeFileName, ReplacesWhatAFileNameCannotHold) {
  const SafeCase cases[] = {
      {"the nine characters, in order", "a\\b/c:d*e?f\"g<h>i|j", "a-b-c_d e f'g-h-i-j"},
      {"a title with a colon", "MY:DISC", "MY_DISC"},
      {"plain text stays", "Greatest Hits 1999", "Greatest Hits 1999"},
      {"control characters",
       "A\tB\nC\x7F"
       "D",
       "A_B_C_D"},
      {"a C1 control",
       "A\xC2\x85"
       "B",
       "A_B"},
      {"non-ASCII stays", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"Latin-1 bytes are not UTF-8", "Caf\xE9", "Caf_"},
      {"an overlong form",
       "A\xC0\xAF"
       "B",
       "A__B"},
      {"a surrogate",
       "A\xED\xA0\x80"
       "B",
       "A___B"},
      {"a cut sequence at the end", "AB\xE6\x97", "AB__"},
      {"leading dots, hyphens and blanks", " ..-.hidden", "hidden"},
      {"a leading slash becomes a hyphen that goes", "/etc/passwd", "etc-passwd"},
      {"trailing blanks go", "name?  ", "name"},
      {"nothing usable", "...", ""},
      {"markup is kept as text, less its leading hyphen", "<b>Bold</b>", "b-Bold--b-"},
  };
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(SafeFileName(c.input), c.expected);
  }
}

TEST(SafeFileName, CutsLongNamesAtACharacterBoundary) {
  std::string input;
  for (int i = 0; i < 150; ++i) input += "\xC3\xA9";  // 300 bytes of two-byte characters
  const std::string name = SafeFileName("x" + input);
  EXPECT_LE(name.size(), kSafeNameMaxBytes);
  EXPECT_GE(name.size(), kSafeNameMaxBytes - 1);
  EXPECT_EQ(name.front(), 'x');
  // The last character is whole: the name ends with a complete two-byte sequence.
  ASSERT_GE(name.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(name[name.size() - 2]), 0xC3);
  EXPECT_EQ(static_cast<unsigned char>(name.back()), 0xA9);
}

void Touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

TEST(FindFreeName, TakesTheFirstFreeNumber) {
  test::TempDir dir("ferrolite-names");
  const auto pattern = dir.Path() / "FL3_****.QST";
  struct Case {
    const char* title;
    std::function<void()> prepare;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"an empty folder", [] {}, "FL3_0000.QST"},
      {"the first two taken", [&] { Touch(dir.Path() / "FL3_0000.QST"), Touch(dir.Path() / "FL3_0001.QST"); },
       "FL3_0002.QST"},
      {"a dangling link counts as taken",
       [&] { std::filesystem::create_symlink(dir.Path() / "nowhere", dir.Path() / "FL3_0002.QST"); }, "FL3_0003.QST"},
      {"a hole is filled",
       [&] { Touch(dir.Path() / "FL3_0003.QST"), std::filesystem::remove(dir.Path() / "FL3_0001.QST"); },
       "FL3_0001.QST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    c.prepare();
    const auto found = FindFreeName(pattern);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    EXPECT_EQ(*found, dir.Path() / *c.expected);
  }
}

TEST(FindFreeName, PatternShapes) {
  test::TempDir dir("ferrolite-names");
  Touch(dir.Path() / "a0.x");
  Touch(dir.Path() / "a1.x");
  Touch(dir.Path() / "a2.x");
  Touch(dir.Path() / "plain");
  struct Case {
    const char* title;
    std::string pattern;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"one digit", "a*.x", "a3.x"},
      {"an asterisk as the last character is no field", "b*", "b*"},
      {"no asterisk, free", "other", "other"},
      {"no asterisk, taken", "plain", std::nullopt},
      {"only the first run counts", "c**-*.x", "c00-*.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto found = FindFreeName(dir.Path() / c.pattern);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(*found, dir.Path() / *c.expected);
    }
  }
  EXPECT_FALSE(FindFreeName({}).has_value());
}

TEST(FindFreeName, AllTenTakenFails) {
  test::TempDir dir("ferrolite-names");
  for (int i = 0; i < 10; ++i) Touch(dir.Path() / ("d" + std::to_string(i) + ".QST"));
  EXPECT_FALSE(FindFreeName(dir.Path() / "d*.QST").has_value());
  Touch(dir.Path() / "d*.QST");
  EXPECT_FALSE(FindFreeName(dir.Path() / "d*.QST").has_value());
}

}  // namespace
}  // namespace ferrolite
