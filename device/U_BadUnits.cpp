#include "device/U_BadUnits.h"

#include <algorithm>
#include <utility>

#include "platform/C_ParamHolder.h"

namespace ferrolite {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two hex digits; 0 when either is not one.
int HexPair(std::string_view pair) {
  int value = 0;
  for (const char c : pair) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return 0;
    }
    value = value * 16 + digit;
  }
  return value;
}

template <class List>
auto FindIn(List& list, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) -> decltype(&list.front()) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const TBadUnit& u) {
    return u.Adapter == adapter && u.Target == target && u.Lun == lun;
  });
  return it == list.end() ? nullptr : &*it;
}

std::string NameOf(const TBadUnit& unit) {
  return TBadUnits::ValueName(static_cast<std::uint8_t>(unit.Adapter), static_cast<std::uint8_t>(unit.Target),
                              static_cast<std::uint8_t>(unit.Lun));
}

// A holder on `key` under the machine-wide root, opened with `access`.
void OpenKey(TParamHolder& holder, const std::string& key, TOpenMode access) {
  holder.SetRegRoot(TRootKey::RK_LOCAL_MACHINE);
  holder.SetAccess(access);
  holder.SetBaseKey(key);
  holder.SetActive(true);
}

}  // namespace

TBadUnits::TBadUnits() : TBadUnits(platform::SettingsStore::FromEnvironment()) {}

TBadUnits::TBadUnits(platform::SettingsStore store) : FStore(std::move(store)) {}

std::string TBadUnits::ValueName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  std::string name = "U";
  for (const std::uint8_t part : {adapter, target, lun}) {
    name.push_back(kHexDigits[part >> 4]);
    name.push_back(kHexDigits[part & 0x0F]);
  }
  return name;
}

std::optional<TBadUnit> TBadUnits::ParseValueName(std::string_view name) {
  if (name.size() != 7) return std::nullopt;
  TBadUnit unit;
  unit.Adapter = HexPair(name.substr(1, 2));
  unit.Target = HexPair(name.substr(3, 2));
  unit.Lun = HexPair(name.substr(5, 2));
  if (unit.Adapter > 7 || unit.Target > 15 || unit.Lun > 15) return std::nullopt;
  return unit;
}

bool TBadUnits::Load() {
  FList.clear();
  FHasCrashed = false;
  TParamHolder holder(FStore);
  OpenKey(holder, FKey, TOpenMode::OM_READONLY);
  if (!holder.Active()) return false;

  std::vector<std::string> names;
  holder.GetValueNames(names);
  for (const auto& name : names) {
    auto unit = ParseValueName(name);
    if (!unit) continue;
    const std::int32_t state = holder.ReadInteger(name, 0);
    if (state < 0 || state > 0xFF) continue;  // not a mark this program writes
    unit->State = static_cast<std::uint8_t>(state);
    // A hand-edited twin of an address ("X000100" beside "U000100") is one entry; a crash mark wins.
    if (TBadUnit* same = Find(static_cast<std::uint8_t>(unit->Adapter), static_cast<std::uint8_t>(unit->Target),
                              static_cast<std::uint8_t>(unit->Lun))) {
      if (unit->State == 1) same->State = 1;
    } else {
      FList.push_back(*unit);
    }
    if (unit->State == 1) FHasCrashed = true;
  }
  return true;
}

bool TBadUnits::Save() {
  TParamHolder holder(FStore);
  OpenKey(holder, FKey, TOpenMode::OM_ALLACCESS);
  if (!holder.Active()) return false;
  bool ok = true;
  for (const auto& entry : FList) ok = holder.WriteInteger(NameOf(entry), entry.State) && ok;
  return ok;
}

bool TBadUnits::SaveEntry(const TBadUnit& entry) {
  TParamHolder holder(FStore);
  OpenKey(holder, FKey, TOpenMode::OM_ALLACCESS);
  return holder.Active() && holder.WriteInteger(NameOf(entry), entry.State);
}

bool TBadUnits::ClearAll() {
  FList.clear();
  FHasCrashed = false;
  // Set up without opening: DeleteKey works on the path.
  TParamHolder holder(FStore);
  holder.SetRegRoot(TRootKey::RK_LOCAL_MACHINE);
  holder.SetAccess(TOpenMode::OM_ALLACCESS);
  holder.SetBaseKey(FKey);
  return holder.DeleteKey();
}

TBadUnit* TBadUnits::Find(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  return FindIn(FList, adapter, target, lun);
}

const TBadUnit* TBadUnits::FindEntry(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const {
  return FindIn(FList, adapter, target, lun);
}

bool TBadUnits::IsBad(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const {
  const TBadUnit* entry = FindEntry(adapter, target, lun);
  return entry != nullptr && entry->State == 1;
}

bool TBadUnits::MarkProbing(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  TBadUnit* entry = Find(adapter, target, lun);
  if (entry == nullptr) {
    FList.push_back(TBadUnit{adapter, target, lun, 1});
    entry = &FList.back();
  }
  entry->State = 1;
  return SaveEntry(*entry);
}

bool TBadUnits::MarkDone(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  TBadUnit* entry = Find(adapter, target, lun);
  if (entry == nullptr) return true;
  entry->State = 0;
  return SaveEntry(*entry);
}

}  // namespace ferrolite
