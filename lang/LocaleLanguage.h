#pragma once
// The user's default language identifier: a locale (language and territory) matched against the
// Windows identifier table by name.
#include <QLocale>
#include <cstdint>

namespace ferrolite {

// "Language (Territory)" exactly; else the language's first entry (its primary form, e.g.
// "German (Standard)"); else US English (0x0409).
std::uint16_t LanguageIdForLocale(const QLocale& locale);

}  // namespace ferrolite
