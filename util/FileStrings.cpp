#include "util/FileStrings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>

#include "util/Endian.h"

namespace ferrolite {

bool WriteLString(std::ostream& out, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    out.setstate(std::ios::failbit);
    return false;
  }
  std::array<std::uint8_t, 4> count{};
  StoreLE32(count, static_cast<std::uint32_t>(text.size()));
  out.write(reinterpret_cast<const char*>(count.data()), count.size());
  if (!text.empty()) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return out.good();
}

}  // namespace ferrolite
