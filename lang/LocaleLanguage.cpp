#include "lang/LocaleLanguage.h"

#include <QString>
#include <string_view>

#include "lang/All_Languages.h"

namespace ferrolite {
namespace {

constexpr std::uint16_t kUsEnglish = 0x0409;

QString Name(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::uint16_t LanguageIdForLocale(const QLocale& locale) {
  if (locale.language() == QLocale::C) return kUsEnglish;
  const QString language = QLocale::languageToString(locale.language());
  const QString exact = language + QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + u')';
  const auto table = LanguageTable();
  for (const TLanguageEntry& entry : table)
    if (Name(entry.Name).compare(exact, Qt::CaseInsensitive) == 0) return entry.Id;
  for (const TLanguageEntry& entry : table) {
    const QString name = Name(entry.Name);
    // "French" or "French (...)": a longer name that only starts the same is another language.
    if (name.compare(language, Qt::CaseInsensitive) == 0 ||
        name.startsWith(language + QStringLiteral(" ("), Qt::CaseInsensitive))
      return entry.Id;
  }
  return kUsEnglish;
}

}  // namespace ferrolite
