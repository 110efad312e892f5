#include "util/FileStrings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ferrolite {
namespace {

TEST(WriteLString, CountIsLittleEndianAndFollowedByTheBytesOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string long_text(0x012C, 'x');  // 300: both count bytes in use
  const Case cases[] = {
      {"", std::string("\0\0\0\0", 4)},
      {"abc", std::string("\3\0\0\0abc", 7)},
      {std::string("a\0b", 3), std::string("\3\0\0\0a\0b", 7)},  // embedded zero kept, no terminator added
      {long_text, std::string("\x2C\x01\0\0", 4) + long_text},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_TRUE(WriteLString(out, c.text));
    EXPECT_EQ(out.str(), c.expected) << c.text.size();
  }
}

TEST(WriteLString, ReportsAFailedStream) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(WriteLString(out, "abc"));
}

}  // namespace
}  // namespace ferrolite
