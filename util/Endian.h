#pragma once
// Explicit byte-order access for on-disk and on-wire layouts: never rely on the host's order.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrolite {

constexpr std::uint16_t LoadBE16(std::span<const std::uint8_t, 2> b) {
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
constexpr std::uint32_t LoadBE32(std::span<const std::uint8_t, 4> b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
constexpr std::uint16_t LoadLE16(std::span<const std::uint8_t, 2> b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
constexpr std::uint32_t LoadLE32(std::span<const std::uint8_t, 4> b) {
  return b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
constexpr std::uint64_t LoadLE64(std::span<const std::uint8_t, 8> b) {
  return LoadLE32(b.first<4>()) | (std::uint64_t{LoadLE32(b.last<4>())} << 32);
}

constexpr void StoreBE16(std::span<std::uint8_t, 2> b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}
constexpr void StoreBE32(std::span<std::uint8_t, 4> b, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
constexpr void StoreLE16(std::span<std::uint8_t, 2> b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void StoreLE32(std::span<std::uint8_t, 4> b, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void StoreLE64(std::span<std::uint8_t, 8> b, std::uint64_t v) {
  StoreLE32(b.first<4>(), static_cast<std::uint32_t>(v));
  StoreLE32(b.last<4>(), static_cast<std::uint32_t>(v >> 32));
}

}  // namespace ferrolite
