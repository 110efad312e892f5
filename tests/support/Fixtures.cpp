#include "support/Fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace ferrolite::test {

std::optional<std::filesystem::path> FixturesDir() {
  std::filesystem::path dir = FERROLITE_DEFAULT_FIXTURES;
  if (const char* env = std::getenv("FERROLITE_FIXTURES"); env != nullptr && *env != '\0') dir = env;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ferrolite::test
