// Settings files are edited by hand and may be cut short by a crash: any text must parse, and
// writing it back must be stable (a second round trip changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ferrolite::platform::RegFile;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegFile first = RegFile::Parse("HKEY_CURRENT_USER", text);
  const std::string once = first.Format();
  const std::string twice = RegFile::Parse("HKEY_CURRENT_USER", once).Format();
  if (once != twice) std::abort();
  return 0;
}
