#include "util/FileNames.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

namespace ferrolite {
namespace {

constexpr std::array<std::pair<char, char>, 9> kReplaced{
    {{'\\', '-'}, {'/', '-'}, {':', '_'}, {'*', ' '}, {'?', ' '}, {'"', '\''}, {'<', '-'}, {'>', '-'}, {'|', '-'}}};
constexpr char kControlStandIn = '_';
constexpr int kMaxFieldWidth = 9;  // 10^9 candidates is more than any folder holds

// Length of the valid UTF-8 sequence at the front of `s`, 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t Utf8Length(std::string_view s) {
  const auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

bool IsControl(std::string_view character) {
  if (character.size() == 1) {
    const auto c = static_cast<std::uint8_t>(character[0]);
    return c < 0x20 || c == 0x7F;
  }
  // C1 controls U+0080..U+009F.
  return character.size() == 2 && static_cast<std::uint8_t>(character[0]) == 0xC2 &&
         static_cast<std::uint8_t>(character[1]) < 0xA0;
}

}  // namespace

std::string SafeFileName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::size_t length = Utf8Length(utf8);
    if (length == 0) {
      out += kControlStandIn;
      utf8.remove_prefix(1);
      continue;
    }
    const std::string_view character = utf8.substr(0, length);
    utf8.remove_prefix(length);
    if (IsControl(character)) {
      out += kControlStandIn;
      continue;
    }
    char c = character[0];
    if (length == 1)
      for (const auto& [from, to] : kReplaced)
        if (c == from) c = to;
    if (out.empty() && (c == '.' || c == '-' || c == ' ')) continue;
    if (out.size() + length > kSafeNameMaxBytes) break;
    if (length == 1)
      out += c;
    else
      out += character;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::filesystem::path> FindFreeName(const std::filesystem::path& pattern) {
  if (pattern.empty()) return std::nullopt;
  std::filesystem::path dir = pattern.parent_path();
  if (dir.empty()) dir = std::filesystem::current_path();
  const std::string name = pattern.filename().string();
  if (name.empty()) return std::nullopt;

  const std::size_t first = name.find('*');
  std::size_t width = 0;
  if (first != std::string::npos)
    while (first + width + 1 < name.size() && name[first + width] == '*') ++width;
  if (width > kMaxFieldWidth) return std::nullopt;
  std::int64_t count = 1;
  for (std::size_t i = 0; i < width; ++i) count *= 10;

  for (std::int64_t i = 0; i < count; ++i) {
    std::string candidate = name;
    if (width > 0) {
      std::string digits = std::to_string(i);
      digits.insert(0, width - digits.size(), '0');
      candidate.replace(first, width, digits);
    }
    const std::filesystem::path full = dir / candidate;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(full, ec);
    if (status.type() == std::filesystem::file_type::not_found) return full;
  }
  return std::nullopt;
}

}  // namespace ferrolite
