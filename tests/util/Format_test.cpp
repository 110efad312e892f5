#include <gtest/gtest.h>

#include "util/Format.h"

namespace ferrolite {
namespace {

TEST(FormatText, Placeholders) {
  struct Case {
    const char* format;
    std::string expected;
    std::string got;
  };
  const Case cases[] = {
      {"Aborting command (%d)", "Aborting command (3)", FormatText("Aborting command (%d)", {std::int64_t{3}})},
      {"%.6d", "000042", FormatText("%.6d", {std::int64_t{42}})},
      {"%.6d", "-000042", FormatText("%.6d", {std::int64_t{-42}})},
      {"%.2x", "0a", FormatText("%.2x", {std::int64_t{10}})},
      {"%.8x", "DEADBEEF", FormatText("%.8X", {std::int64_t{0xDEADBEEF}})},
      {"%5d|%-5d|%05d", "   42|42   |00042",
       FormatText("%5d|%-5d|%05d", {std::int64_t{42}, std::int64_t{42}, std::int64_t{42}})},
      {"%2.1f", "1.5", FormatText("(%2.1f)", {1.5}).substr(1, 3)},
      {"%s/%S", "a/b", FormatText("%s/%S", {std::string_view("a"), std::string_view("b")})},
      {"100%%", "100%", FormatText("100%%", {})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.format;
}

// A translated format that does not match the arguments never reads past them.
TEST(FormatText, MismatchedPlaceholdersAreCopied) {
  EXPECT_EQ(FormatText("%d %d %s", {std::int64_t{1}}), "1 %d %s");
  EXPECT_EQ(FormatText("%s", {std::int64_t{1}}), "%s");
  EXPECT_EQ(FormatText("%n%p%", {std::int64_t{1}}), "%n%p%");
  EXPECT_EQ(FormatText("%999999999d", {std::int64_t{1}}).size() < 2000, true);
}

}  // namespace
}  // namespace ferrolite
