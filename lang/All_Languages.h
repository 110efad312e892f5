#pragma once
// Windows language identifiers and their English names as the Windows documentation lists them
// (145 entries, "Language Neutral" first), and the look-up by identifier.
#include <cstdint>
#include <span>
#include <string_view>

namespace ferrolite {

struct TLanguageEntry {
  std::uint16_t Id;
  std::string_view Name;
};

// The whole table in its documented order.
std::span<const TLanguageEntry> LanguageTable();

class TLAnguage {
 public:
  // The first entry with exactly this identifier; otherwise the first whose primary language
  // (low 10 bits) matches (not exact); otherwise none (position -1). Returns the position.
  int LookupLanguage(std::uint16_t id);
  int Position() const { return FPosition; }
  bool Exact() const { return FExact; }
  // The entry's name, or empty when there is none.
  std::string_view LanguageDisplayName() const;

 private:
  int FPosition = -1;
  bool FExact = false;
};

}  // namespace ferrolite
