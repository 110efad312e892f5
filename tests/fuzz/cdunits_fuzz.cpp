// Any bytes as a drive-model database file: the loader must stay inside them, and whatever it
// accepts must be searchable. The bytes are also tried behind the file's magic, so that the
// fuzzer spends its time on versions, lengths and records rather than on guessing the magic.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/CdUnits.h"

namespace {

void LoadAndSearch(std::span<const std::uint8_t> bytes) {
  using namespace ferrolite;
  TCdDataBase db;
  if (!db.LoadFromBytes(bytes)) {
    if (db.Count() != 0) __builtin_trap();  // a refused file leaves nothing behind
    return;
  }
  for (std::size_t i = 0; i < db.Count(); ++i) {
    const TCDUnit* unit = db.GetUnit(static_cast<std::int64_t>(i));
    if (unit == nullptr || !db.FindUnit(unit->Vendor, unit->Model + " DRIVE")) continue;
    if (db.CurrentUnit() == nullptr) __builtin_trap();
  }
  db.FindUnit("", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  LoadAndSearch(input);
  const auto magic = ferrolite::TCdDataBase::kMagic;
  std::vector<std::uint8_t> file(magic.begin(), magic.end());
  file.insert(file.end(), input.begin(), input.end());
  LoadAndSearch(file);
  return 0;
}
