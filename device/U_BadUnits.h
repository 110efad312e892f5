#pragma once
// The drive crash guard: some drive and driver pairs bring the whole process down when probed, so
// every address is marked "probe in progress" on disk before it is probed and "probed" after. A
// mark still in progress at the next start names an address that crashed the program.
//
// The marks live under the machine-wide settings root, one 32-bit value per address named by
// ValueName. Failing writes never throw: the scan then runs unguarded and the calls say false.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingsStore.h"

namespace ferrolite {

struct TBadUnit {
  int Adapter = 0;
  int Target = 0;
  int Lun = 0;
  std::uint8_t State = 0;  // 1: a probe started and never finished; 0: probed
};

class TBadUnits {
 public:
  static constexpr std::string_view kDefaultKey = "Software\\QAR\\Ferrolite\\Defect";

  // Marks kept in the store of the environment ($XDG_CONFIG_HOME).
  TBadUnits();
  explicit TBadUnits(platform::SettingsStore store);

  void SetKey(std::string_view path) { FKey = std::string(path); }
  const std::string& Key() const { return FKey; }

  // Reads the marks (read-only; a missing key gives an empty list). HasCrashed becomes whether
  // any loaded mark is 1. False when the key could not be opened.
  bool Load();
  // Writes every entry; false when the key cannot be opened or a write fails.
  bool Save();
  // Empties the list (HasCrashed becomes false) and deletes the key; false when the key is
  // still there.
  bool ClearAll();
  // Marks the address as in progress and writes the mark durably before returning.
  bool MarkProbing(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  // Marks a known address as probed (durably); an unknown address is left alone (true).
  bool MarkDone(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  bool IsBad(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const;
  const TBadUnit* FindEntry(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const;
  bool HasCrashed() const { return FHasCrashed; }
  const std::vector<TBadUnit>& Entries() const { return FList; }

  // "U" and two upper-case hex digits each of adapter, target and unit: (0, 1, 0) is U000100.
  static std::string ValueName(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  // Exactly 7 characters; each pair of digits after the first character is read as hex (a pair
  // that is not hex gives 0). Nothing when adapter > 7, target > 15 or unit > 15.
  static std::optional<TBadUnit> ParseValueName(std::string_view name);

 private:
  TBadUnit* Find(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  // Writes one entry as Save would (the others are already on disk).
  bool SaveEntry(const TBadUnit& entry);

  platform::SettingsStore FStore;
  std::string FKey{kDefaultKey};
  std::vector<TBadUnit> FList;
  bool FHasCrashed = false;
};

}  // namespace ferrolite
