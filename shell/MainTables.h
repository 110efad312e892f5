#pragma once
// The main window's two message tables, Ts (62 texts of the wizard) and TsCd (69 texts of the disc
// engine, by engine message number), and the rules that use them.
#include <QObject>
#include <QStringList>
#include <string>

#include "shell/TextStorage.h"

namespace ferrolite {

inline constexpr int kTsCount = 62;
inline constexpr int kTsCdCount = 69;
inline constexpr int kTsCdFirstSuffix = 22;  // TsCd 22..26: "b.", "Kb.", "Mb.", "Gb.", "Tb."

// The English texts, in order. Ts 11 (support address) and 38/43 (update-server addresses) are
// built from the settings holder's values under "Software\QAR\Ferrolite\Options" (defaults in
// MainTables.cpp).
QStringList TsDesignTexts();
QStringList TsCdDesignTexts();

// The tables as components of a window, named "Ts" and "TsCd".
TTextStorage* CreateTs(QObject* owner);
TTextStorage* CreateTsCd(QObject* owner);

// The engine's OnTranslate rule: text := TsCd.TextAt(n) for 0 <= n < item count; otherwise the
// engine's default stays.
void TranslateEngineMessage(const TTextStorage& tsCd, int n, std::string& text);

// Copies TsCd 22..26 into FormatByteSize's suffixes (when the window is shown and whenever a
// language is chosen).
void ApplyByteSizeSuffixes(const TTextStorage& tsCd);

}  // namespace ferrolite
