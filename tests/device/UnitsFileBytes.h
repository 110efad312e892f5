#pragma once
// Drive-model database files written byte by byte, the way the writing product lays them out.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolite::test {

class UnitsFileBytes {
 public:
  UnitsFileBytes& Raw(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  UnitsFileBytes& Byte(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  UnitsFileBytes& Int32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
  }
  UnitsFileBytes& Int64(std::uint64_t v) {
    Int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    return Int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32)));
  }
  UnitsFileBytes& Double(double v) { return Int64(std::bit_cast<std::uint64_t>(v)); }
  UnitsFileBytes& Text(std::string_view s) {
    Int32(static_cast<std::int32_t>(s.size()));
    return Raw(s);
  }
  UnitsFileBytes& List(const std::vector<std::string>& items) {
    Int32(static_cast<std::int32_t>(items.size()));
    for (const auto& item : items) Text(item);
    return *this;
  }

  // Magic, version, count, and the date and minimum program version where the version has them.
  UnitsFileBytes& Header(std::int32_t version, std::int32_t count, double date = 36526.5,
                         std::uint32_t minVersion = 0x03000101) {
    Raw("QAR CD Units").Int32(version).Int32(count);
    if (version > 4) Double(date);
    if (version > 5) Int32(static_cast<std::int32_t>(minVersion));
    return *this;
  }

  // A record of the version-6 layout (the one the product writes today).
  UnitsFileBytes& Unit6(std::string_view vendor, std::string_view model, std::uint8_t readFactor,
                        std::uint8_t writeFactor, std::uint32_t bufferKb) {
    Text(vendor).Text(model).Text("").Text("");
    Byte(readFactor).Byte(writeFactor).Byte(0).Byte(0).Int32(static_cast<std::int32_t>(bufferKb));
    Int64(0x11).Int32(0).Int32(0).Int32(0);
    return List({}).List({}).List({});
  }

  void WriteTo(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<std::uint8_t> bytes;
};

}  // namespace ferrolite::test
