#include "lang/LocaleLanguage.h"

#include <gtest/gtest.h>

namespace ferrolite {
namespace {

TEST(LocaleLanguageTest, LanguageAndTerritoryThenThePrimaryForm) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"fr_FR", 0x040C},  // "French (Standard)": no "French (France)" entry, the first French one
      {"en_US", 0x0409},  // "English (United States)"
      {"en_GB", 0x0809},  // "English (United Kingdom)"
      {"de_DE", 0x0407},  // "German (Standard)"
      {"pt_BR", 0x0416},  // "Portuguese (Brazil)"
      {"C", 0x0409},      // no language at all
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LanguageIdForLocale(QLocale(QString::fromLatin1(name))), id);
  }
}

}  // namespace
}  // namespace ferrolite
