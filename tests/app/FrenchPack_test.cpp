// The French pack shipped beside the programs, loaded the way the main window loads it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <set>

#include "app/forms/WizardForms.h"
#include "app/langtool/Commands.h"
#include "app/langtool/LangFileIo.h"
#include "shell/MainTables.h"
#include "support/TempDir.h"

namespace ferrolite::langtool {
namespace {

// The printf conversions of a text, in order: "%", flags, width, precision, conversion letter.
QStringList Placeholders(const QString& text) {
  QStringList found;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    qsizetype end = i + 1;
    while (end < text.size() && QStringLiteral("-+ #0123456789.").contains(text[end])) ++end;
    if (end < text.size()) found.append(text.mid(i, end - i + 1));
    i = end;
  }
  return found;
}

TEST(LangPackFrench, PlaceholdersAreReadInOrder) {
  EXPECT_EQ(Placeholders(QStringLiteral("%s/sec (%2.1f) %.6D 0x%.2x %d%%")),
            (QStringList{"%s", "%2.1f", "%.6D", "%.2x", "%d", "%%"}));
}

TEST(LangPackFrench, TranslatesEveryTableItemKeepingItsPlaceholders) {
  const forms::ScratchUserFolders scratch;
  forms::WizardForms windows;
  TLangList& list = windows.Main().Langues();
  list.ProgramDir = FERROLITE_PACK_DIR;
  list.UserDir = std::filesystem::path(FERROLITE_PACK_DIR) / "no-user-dir";
  ASSERT_TRUE(list.ScanLanguages());
  ASSERT_TRUE(list.Languages.contains(QStringLiteral("Français [0.1.0.0] - Traduction de l'équipe Ferrolite")))
      << list.Languages.join(QStringLiteral(" | ")).toStdString();
  const QStringList englishLangues = list.Items();

  ASSERT_TRUE(list.SelectLanguage(0x040C));
  ASSERT_TRUE(list.Loaded());
  EXPECT_EQ(list.LoadedCharset(), 0);
  QByteArray flag;
  ASSERT_TRUE(list.LoadFlag(0x040C, flag));
  EXPECT_TRUE(flag.startsWith("BM"));

  // Items French and English share: the update-server addresses.
  const std::map<QString, std::set<int>> same{{"Ts", {38, 43}}, {"TsCd", {}}, {"Langues", {}}};
  const std::map<QString, std::pair<QStringList, QStringList>> tables{
      {"Ts", {TsDesignTexts(), windows.Main().Ts().Items()}},
      {"TsCd", {TsCdDesignTexts(), windows.Main().TsCd().Items()}},
      {"Langues", {englishLangues, list.Items()}},
  };
  for (const auto& [name, texts] : tables) {
    const auto& [english, french] = texts;
    ASSERT_EQ(french.size(), english.size()) << name.toStdString();
    for (qsizetype i = 0; i < english.size(); ++i) {
      const std::string where = name.toStdString() + " " + std::to_string(i) + ": " + french[i].toStdString();
      EXPECT_EQ(french[i] == english[i], same.at(name).contains(static_cast<int>(i))) << where;
      EXPECT_FALSE(french[i].isEmpty()) << where;
      EXPECT_EQ(Placeholders(french[i]), Placeholders(english[i])) << where;
    }
  }
  EXPECT_EQ(windows.Main().TsCd().TextAt(kTsCdFirstSuffix + 2), QStringLiteral("Mo."));
}

// Every text of every window has its French counterpart: a control added to a form without a
// translation shows up here, not as an English word in a French window.
TEST(LangPackFrench, CoversEveryTextOfEveryWindow) {
  test::TempDir dir("french");
  ASSERT_EQ(ExportBase(dir / "base.SPK"), kExitOk);
  const LangFileText base = ReadLangFile(dir / "base.SPK");
  std::map<std::string, ComponentTexts> french;
  for (const ComponentTexts& c : ReadLangFile(std::filesystem::path(FERROLITE_PACK_DIR) / "FL0000040C.SPK").Components)
    french[c.Path] = c;
  for (const ComponentTexts& english : base.Components) {
    SCOPED_TRACE(english.Path);
    const bool hasText = !english.Caption.value_or("").empty() || !english.Hint.value_or("").empty() ||
                         !english.Items.value_or(std::vector<std::string>{}).empty();
    if (!hasText) continue;
    const auto it = french.find(english.Path);
    ASSERT_NE(it, french.end()) << "not in the French pack";
    EXPECT_EQ(it->second.Caption.value_or("").empty(), english.Caption.value_or("").empty()) << "caption";
    EXPECT_EQ(it->second.Hint.value_or("").empty(), english.Hint.value_or("").empty()) << "hint";
    EXPECT_EQ(it->second.Items.value_or(std::vector<std::string>{}).size(),
              english.Items.value_or(std::vector<std::string>{}).size())
        << "items";
  }
}

}  // namespace
}  // namespace ferrolite::langtool
