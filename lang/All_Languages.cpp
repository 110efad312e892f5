#include "lang/All_Languages.h"

#include <array>

namespace ferrolite {
namespace {

// The Windows 2000 documentation's table, names as printed there (remarks included), so that the
// names shown for language packs match what translators and users know from the system.
constexpr auto kLanguages = std::to_array<TLanguageEntry>({
    TLanguageEntry{0x0000, "Language Neutral"},
    TLanguageEntry{0x0400, "Process Default Language"},
    TLanguageEntry{0x0436, "Afrikaans"},
    TLanguageEntry{0x041c, "Albanian"},
    TLanguageEntry{0x0401, "Arabic (Saudi Arabia)"},
    TLanguageEntry{0x0801, "Arabic (Iraq)"},
    TLanguageEntry{0x0c01, "Arabic (Egypt)"},
    TLanguageEntry{0x1001, "Arabic (Libya)"},
    TLanguageEntry{0x1401, "Arabic (Algeria)"},
    TLanguageEntry{0x1801, "Arabic (Morocco)"},
    TLanguageEntry{0x1c01, "Arabic (Tunisia)"},
    TLanguageEntry{0x2001, "Arabic (Oman)"},
    TLanguageEntry{0x2401, "Arabic (Yemen)"},
    TLanguageEntry{0x2801, "Arabic (Syria)"},
    TLanguageEntry{0x2c01, "Arabic (Jordan)"},
    TLanguageEntry{0x3001, "Arabic (Lebanon)"},
    TLanguageEntry{0x3401, "Arabic (Kuwait)"},
    TLanguageEntry{0x3801, "Arabic (U.A.E.)"},
    TLanguageEntry{0x3c01, "Arabic (Bahrain)"},
    TLanguageEntry{0x4001, "Arabic (Qatar)"},
    TLanguageEntry{0x042b, "Windows 2000: Armenian. This is Unicode only."},
    TLanguageEntry{0x044d, "Windows 2000: Assamese. This is Unicode only."},
    TLanguageEntry{0x042c, "Azeri (Latin)"},
    TLanguageEntry{0x082c, "Azeri (Cyrillic)"},
    TLanguageEntry{0x042d, "Basque"},
    TLanguageEntry{0x0423, "Belarussian"},
    TLanguageEntry{0x0445, "Windows 2000: Bengali. This is Unicode only."},
    TLanguageEntry{0x0402, "Bulgarian"},
    TLanguageEntry{0x0455, "Burmese"},
    TLanguageEntry{0x0403, "Catalan"},
    TLanguageEntry{0x0404, "Chinese (Taiwan)"},
    TLanguageEntry{0x0804, "Chinese (PRC)"},
    TLanguageEntry{0x0c04, "Chinese (Hong Kong SAR, PRC)"},
    TLanguageEntry{0x1004, "Chinese (Singapore)"},
    TLanguageEntry{0x1404, "Chinese (Macau SAR)"},
    TLanguageEntry{0x041a, "Croatian"},
    TLanguageEntry{0x0405, "Czech"},
    TLanguageEntry{0x0406, "Danish"},
    TLanguageEntry{0x0413, "Dutch (Netherlands)"},
    TLanguageEntry{0x0813, "Dutch (Belgium)"},
    TLanguageEntry{0x0409, "English (United States)"},
    TLanguageEntry{0x0809, "English (United Kingdom)"},
    TLanguageEntry{0x0c09, "English (Australian)"},
    TLanguageEntry{0x1009, "English (Canadian)"},
    TLanguageEntry{0x1409, "English (New Zealand)"},
    TLanguageEntry{0x1809, "English (Ireland)"},
    TLanguageEntry{0x1c09, "English (South Africa)"},
    TLanguageEntry{0x2009, "English (Jamaica)"},
    TLanguageEntry{0x2409, "English (Caribbean)"},
    TLanguageEntry{0x2809, "English (Belize)"},
    TLanguageEntry{0x2c09, "English (Trinidad)"},
    TLanguageEntry{0x3009, "English (Zimbabwe)"},
    TLanguageEntry{0x3409, "English (Philippines)"},
    TLanguageEntry{0x0425, "Estonian"},
    TLanguageEntry{0x0438, "Faeroese"},
    TLanguageEntry{0x0429, "Farsi"},
    TLanguageEntry{0x040b, "Finnish"},
    TLanguageEntry{0x040c, "French (Standard)"},
    TLanguageEntry{0x080c, "French (Belgian)"},
    TLanguageEntry{0x0c0c, "French (Canadian)"},
    TLanguageEntry{0x100c, "French (Switzerland)"},
    TLanguageEntry{0x140c, "French (Luxembourg)"},
    TLanguageEntry{0x180c, "French (Monaco)"},
    TLanguageEntry{0x0437, "Windows 2000: Georgian. This is Unicode only."},
    TLanguageEntry{0x0407, "German (Standard)"},
    TLanguageEntry{0x0807, "German (Switzerland)"},
    TLanguageEntry{0x0c07, "German (Austria)"},
    TLanguageEntry{0x1007, "German (Luxembourg)"},
    TLanguageEntry{0x1407, "German (Liechtenstein)"},
    TLanguageEntry{0x0408, "Greek"},
    TLanguageEntry{0x0447, "Windows 2000: Gujarati. This is Unicode only."},
    TLanguageEntry{0x040d, "Hebrew"},
    TLanguageEntry{0x0439, "Windows 2000: Hindi. This is Unicode only."},
    TLanguageEntry{0x040e, "Hungarian"},
    TLanguageEntry{0x040f, "Icelandic"},
    TLanguageEntry{0x0421, "Indonesian"},
    TLanguageEntry{0x0410, "Italian (Standard)"},
    TLanguageEntry{0x0810, "Italian (Switzerland)"},
    TLanguageEntry{0x0411, "Japanese"},
    TLanguageEntry{0x044b, "Windows 2000: Kannada. This is Unicode only."},
    TLanguageEntry{0x0860, "Kashmiri (India)"},
    TLanguageEntry{0x043f, "Kazakh"},
    TLanguageEntry{0x0457, "Windows 2000: Konkani. This is Unicode only."},
    TLanguageEntry{0x0412, "Korean"},
    TLanguageEntry{0x0812, "Korean (Johab)"},
    TLanguageEntry{0x0426, "Latvian"},
    TLanguageEntry{0x0427, "Lithuanian"},
    TLanguageEntry{0x0827, "Lithuanian (Classic)"},
    TLanguageEntry{0x042f, "Macedonian"},
    TLanguageEntry{0x043e, "Malay (Malaysian)"},
    TLanguageEntry{0x083e, "Malay (Brunei Darussalam)"},
    TLanguageEntry{0x044c, "Windows 2000: Malayalam. This is Unicode only."},
    TLanguageEntry{0x0458, "Manipuri"},
    TLanguageEntry{0x044e, "Windows 2000: Marathi. This is Unicode only."},
    TLanguageEntry{0x0861, "Windows 2000: Nepali (India). This is Unicode only."},
    TLanguageEntry{0x0414, "Norwegian (Bokmal)"},
    TLanguageEntry{0x0814, "Norwegian (Nynorsk)"},
    TLanguageEntry{0x0448, "Windows 2000: Oriya. This is Unicode only."},
    TLanguageEntry{0x0415, "Polish"},
    TLanguageEntry{0x0416, "Portuguese (Brazil)"},
    TLanguageEntry{0x0816, "Portuguese (Standard)"},
    TLanguageEntry{0x0446, "Windows 2000: Punjabi. This is Unicode only."},
    TLanguageEntry{0x0418, "Romanian"},
    TLanguageEntry{0x0419, "Russian"},
    TLanguageEntry{0x044f, "Windows 2000: Sanskrit. This is Unicode only."},
    TLanguageEntry{0x0c1a, "Serbian (Cyrillic)"},
    TLanguageEntry{0x081a, "Serbian (Latin)"},
    TLanguageEntry{0x0459, "Sindhi"},
    TLanguageEntry{0x041b, "Slovak"},
    TLanguageEntry{0x0424, "Slovenian"},
    TLanguageEntry{0x040a, "Spanish (Traditional Sort)"},
    TLanguageEntry{0x080a, "Spanish (Mexican)"},
    TLanguageEntry{0x0c0a, "Spanish (Modern Sort)"},
    TLanguageEntry{0x100a, "Spanish (Guatemala)"},
    TLanguageEntry{0x140a, "Spanish (Costa Rica)"},
    TLanguageEntry{0x180a, "Spanish (Panama)"},
    TLanguageEntry{0x1c0a, "Spanish (Dominican Republic)"},
    TLanguageEntry{0x200a, "Spanish (Venezuela)"},
    TLanguageEntry{0x240a, "Spanish (Colombia)"},
    TLanguageEntry{0x280a, "Spanish (Peru)"},
    TLanguageEntry{0x2c0a, "Spanish (Argentina)"},
    TLanguageEntry{0x300a, "Spanish (Ecuador)"},
    TLanguageEntry{0x340a, "Spanish (Chile)"},
    TLanguageEntry{0x380a, "Spanish (Uruguay)"},
    TLanguageEntry{0x3c0a, "Spanish (Paraguay)"},
    TLanguageEntry{0x400a, "Spanish (Bolivia)"},
    TLanguageEntry{0x440a, "Spanish (El Salvador)"},
    TLanguageEntry{0x480a, "Spanish (Honduras)"},
    TLanguageEntry{0x4c0a, "Spanish (Nicaragua)"},
    TLanguageEntry{0x500a, "Spanish (Puerto Rico)"},
    TLanguageEntry{0x0430, "Sutu"},
    TLanguageEntry{0x0441, "Swahili (Kenya)"},
    TLanguageEntry{0x041d, "Swedish"},
    TLanguageEntry{0x081d, "Swedish (Finland)"},
    TLanguageEntry{0x0449, "Windows 2000: Tamil. This is Unicode only."},
    TLanguageEntry{0x0444, "Tatar (Tatarstan)"},
    TLanguageEntry{0x044a, "Windows 2000: Telugu. This is Unicode only."},
    TLanguageEntry{0x041e, "Thai"},
    TLanguageEntry{0x041f, "Turkish"},
    TLanguageEntry{0x0422, "Ukrainian"},
    TLanguageEntry{0x0420, "Urdu (Pakistan)"},
    TLanguageEntry{0x0820, "Urdu (India)"},
    TLanguageEntry{0x0443, "Uzbek (Latin)"},
    TLanguageEntry{0x0843, "Uzbek (Cyrillic)"},
    TLanguageEntry{0x042a, "Vietnamese"},
});
static_assert(kLanguages.size() == 145, "the documented table has 145 entries");

// Bits 0-9 of an identifier name the language, bits 10-15 the country or script variant.
constexpr std::uint16_t kPrimaryLanguageMask = 0x03FF;

}  // namespace

std::span<const TLanguageEntry> LanguageTable() { return kLanguages; }

int TLAnguage::LookupLanguage(std::uint16_t id) {
  FPosition = -1;
  FExact = false;
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (kLanguages[i].Id == id) {
      FPosition = static_cast<int>(i);
      FExact = true;
      return FPosition;
    }
  }
  const auto primary = static_cast<std::uint16_t>(id & kPrimaryLanguageMask);
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if ((kLanguages[i].Id & kPrimaryLanguageMask) == primary) {
      FPosition = static_cast<int>(i);
      return FPosition;
    }
  }
  return FPosition;
}

std::string_view TLAnguage::LanguageDisplayName() const {
  if (FPosition < 0 || static_cast<std::size_t>(FPosition) >= kLanguages.size()) return {};
  return kLanguages[static_cast<std::size_t>(FPosition)].Name;
}

}  // namespace ferrolite
