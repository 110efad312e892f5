// The English pack built beside the programs: the windows' own texts, and the way back from
// another language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/forms/WizardForms.h"
#include "app/langtool/Commands.h"
#include "app/langtool/LangFileIo.h"
#include "shell/MainTables.h"
#include "support/TempDir.h"

namespace ferrolite::langtool {
namespace {

namespace fs = std::filesystem;

std::map<std::string, ComponentTexts> ByPath(const LangFileText& file) {
  std::map<std::string, ComponentTexts> out;
  for (const ComponentTexts& c : file.Components) out[c.Path] = c;
  return out;
}

// Two files hold the same texts for the same components.
void ExpectSameTexts(const LangFileText& expected, const LangFileText& actual) {
  const auto want = ByPath(expected);
  const auto got = ByPath(actual);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [path, texts] : want) {
    SCOPED_TRACE(path);
    const auto it = got.find(path);
    ASSERT_NE(it, got.end());
    // The writer leaves empty values out; an absent and an empty text are the same to a reader.
    EXPECT_EQ(it->second.Caption.value_or(""), texts.Caption.value_or(""));
    EXPECT_EQ(it->second.Hint.value_or(""), texts.Hint.value_or(""));
    EXPECT_EQ(it->second.Items.value_or(std::vector<std::string>{}), texts.Items.value_or(std::vector<std::string>{}));
  }
}

LangFileText WindowTexts(forms::WizardForms& windows, const fs::path& file) {
  EXPECT_TRUE(windows.Main().Langues().BaseRecord.SaveToFile(file));
  return ReadLangFile(file);
}

TEST(LangPackEnglish, HoldsTheWindowsDesignTextsAndBringsThemBackAfterFrench) {
  test::TempDir dir("english");
  ASSERT_EQ(ExportBase(dir / "base.SPK"), kExitOk);
  const LangFileText design = ReadLangFile(dir / "base.SPK");
  const fs::path packDir = FERROLITE_PACK_DIR;

  // The shipped file: English, applied when chosen (tagged), and the texts the windows have now.
  const LangFileText pack = ReadLangFile(packDir / "FL00000409.SPK");
  EXPECT_EQ(pack.LangId, 0x0409);
  EXPECT_EQ(pack.Name, "English");
  EXPECT_TRUE(pack.AnyTranslated);
  ExpectSameTexts(design, pack);

  // Through the window's own language list: French changes the texts, English restores every one.
  const forms::ScratchUserFolders scratch;
  forms::WizardForms windows;
  TLangList& languages = windows.Main().Langues();
  languages.ProgramDir = packDir;
  languages.UserDir = dir / "no-user-dir";
  ASSERT_TRUE(languages.ScanLanguages());
  ASSERT_TRUE(languages.SelectLanguage(0x040C));
  EXPECT_NE(windows.Main().Ts().Items(), TsDesignTexts());
  ASSERT_TRUE(languages.SelectLanguage(0x0409));
  EXPECT_EQ(languages.LanguageCodeAt(languages.LanguageIndex()) & 0xFFFF, 0x0409);
  ExpectSameTexts(design, WindowTexts(windows, dir / "after.SPK"));
}

TEST(LangPackEnglish, BaseCarriesEveryVisibleTextOfEveryPageAndDialog) {
  test::TempDir dir("english");
  ASSERT_EQ(ExportBase(dir / "base.SPK"), kExitOk);
  std::set<std::string> captions;
  std::map<std::string, std::string> captionOf;  // path -> caption
  for (const ComponentTexts& c : ReadLangFile(dir / "base.SPK").Components) {
    if (!c.Caption) continue;
    captions.insert(*c.Caption);
    captionOf[c.Path] = *c.Caption;
  }

  // Walked independently of the translation's own walk: a button or label whose text is not in
  // the file would stay English in every language.
  const forms::ScratchUserFolders scratch;
  forms::WizardForms windows;
  QList<QWidget*> forms{&windows.Main()};
  for (QDialog* dialog : windows.Dialogs()) forms.append(dialog);
  for (QWidget* form : forms) {
    if (!form->windowTitle().isEmpty()) {
      SCOPED_TRACE(form->objectName().toStdString());
      EXPECT_EQ(captionOf[form->objectName().toStdString()], form->windowTitle().toStdString());
    }
    for (const QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
      if (button->text().isEmpty() || button->objectName().isEmpty()) continue;
      SCOPED_TRACE(button->objectName().toStdString());
      EXPECT_TRUE(captions.contains(button->text().toStdString()));
    }
    for (const QLabel* label : form->findChildren<QLabel*>()) {
      if (label->text().isEmpty() || label->objectName().isEmpty()) continue;
      SCOPED_TRACE(label->objectName().toStdString());
      EXPECT_TRUE(captions.contains(label->text().toStdString()));
    }
  }
  // The main window's buttons exist already; the walk is not empty.
  EXPECT_GE(windows.Main().findChildren<QAbstractButton*>().size(), 4);
}

}  // namespace
}  // namespace ferrolite::langtool
