#include "shell/C_ParamHolder_Widgets.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <functional>
#include <memory>

#include "shell/StdCtrls.h"
#include "support/TempConfigDir.h"

namespace ferrolite {
namespace {

using test::TempConfigDir;

template <class Control>
std::unique_ptr<Control> Named(const char* name) {
  auto control = std::make_unique<Control>();
  control->setObjectName(name);
  return control;
}

class ParamHolderWidgetsTest : public ::testing::Test {
 protected:
  // The main window's holder: Software\QAR\Ferrolite\forms, active.
  static std::unique_ptr<TParamHolder> Forms() {
    auto holder = std::make_unique<TParamHolder>();
    holder->SetBaseKey("Software\\QAR\\Ferrolite");
    holder->SetSubKey("forms");
    holder->SetActive(true);
    EXPECT_TRUE(holder->Active());
    return holder;
  }

  TempConfigDir dir_;
};

TEST_F(ParamHolderWidgetsTest, InactiveHolderLoadsDefaultsAndSavesNothing) {
  Forms()->WriteInteger("PG4_VarSpeed", 0);  // must not be read
  TParamHolder inactive;
  inactive.SetBaseKey("Software\\QAR\\Ferrolite");
  inactive.SetSubKey("forms");

  const auto box = Named<QCheckBox>("PG4_VarSpeed");
  EXPECT_TRUE(LoadChecked(inactive, box.get(), true));
  EXPECT_TRUE(box->isChecked());

  const auto edit = Named<QLineEdit>("PG3_QstFile");
  edit->setText("MINE.QST");
  SaveText(inactive, edit.get());
  SaveChecked(inactive, box.get());
  const auto reader = Forms();
  EXPECT_EQ(reader->ReadString("PG3_QstFile", "none"), "none");
  EXPECT_EQ(reader->ReadInteger("PG4_VarSpeed", 7), 0);
}

TEST_F(ParamHolderWidgetsTest, ControlsWithoutThePropertyAreLeftAlone) {
  const auto holder = Forms();
  holder->WriteInteger("Lb_Info", 1);
  holder->WriteString("Lb_Info", "stored");

  using Load = std::function<bool(QObject*)>;
  const std::vector<std::pair<const char*, Load>> loads{
      {"LoadChecked", [&](QObject* c) { return LoadChecked(*holder, c, true); }},
      {"LoadItemIndex", [&](QObject* c) { return LoadItemIndex(*holder, c, 1); }},
      {"LoadPosition", [&](QObject* c) { return LoadPosition(*holder, c, 1); }},
  };
  for (const auto& [what, load] : loads) {
    const auto label = Named<QLabel>("Lb_Info");
    label->setText("caption");
    EXPECT_FALSE(load(label.get())) << what;
    EXPECT_EQ(label->text(), "caption") << what;
    EXPECT_TRUE(label->dynamicPropertyNames().isEmpty()) << what;
  }
  QObject plain;
  plain.setObjectName("Lb_Info");
  EXPECT_FALSE(LoadText(*holder, &plain, "x"));
  EXPECT_TRUE(plain.dynamicPropertyNames().isEmpty());
}

TEST_F(ParamHolderWidgetsTest, TextsRoundTripToTheirLastCharacter) {
  for (const QString& text : {QString("C:\\Dumps\\"), QString("say \"hi\""), QString("trailing blank "),
                              QString("100%"), QString("Copie réussie é"), QString("")}) {
    {
      const auto holder = Forms();
      const auto edit = Named<QLineEdit>("PG3_QstFile");
      edit->setText(text);
      SaveText(*holder, edit.get());
    }
    const auto holder = Forms();
    const auto edit = Named<QLineEdit>("PG3_QstFile");
    EXPECT_TRUE(LoadText(*holder, edit.get(), "DEFAULT.QST"));
    EXPECT_EQ(edit->text(), text);
  }
}

TEST_F(ParamHolderWidgetsTest, LoadTextPicksTheTextOfEditsAndTheCaptionOfOthers) {
  const auto holder = Forms();
  holder->WriteString("PG9_EditSound", "/usr/share/sounds/done.wav");
  holder->WriteString("Lb_Title", "Titre");
  holder->WriteString("GB_Options", "Réglages");

  // On a page: a parentless label would be a form, whose caption is its window title.
  QWidget page;
  auto* edit = new QLineEdit(&page);
  edit->setObjectName("PG9_EditSound");
  auto* label = new QLabel(&page);
  label->setObjectName("Lb_Title");
  auto* group = new QGroupBox(&page);
  group->setObjectName("GB_Options");
  EXPECT_TRUE(LoadText(*holder, edit, ""));
  EXPECT_TRUE(LoadText(*holder, label, ""));
  EXPECT_TRUE(LoadText(*holder, group, ""));
  EXPECT_EQ(edit->text(), "/usr/share/sounds/done.wav");
  EXPECT_EQ(label->text(), "Titre");
  EXPECT_EQ(group->title(), "Réglages");

  const auto missing = Named<QLineEdit>("PG5_6_SaveTOC");
  EXPECT_TRUE(LoadText(*holder, missing.get(), "TOC.TXT"));
  EXPECT_EQ(missing->text(), "TOC.TXT");
}

TEST_F(ParamHolderWidgetsTest, NumbersRoundTripThroughTheStore) {
  {
    const auto holder = Forms();
    const auto rg = Named<TRadioGroup>("PG4_RGMethod");
    rg->SetItems({"Nibble", "Gaps", "Raw"});
    rg->SetItemIndex(2);
    const auto combo = Named<TComboBox>("PG3_CBCD");
    combo->SetItems({"drive 0", "drive 1"});
    combo->setCurrentIndex(-1);
    const auto slider = Named<QSlider>("PG4_MinSpeed");
    slider->setRange(0, 10);
    slider->setValue(7);
    const auto box = Named<QCheckBox>("PG3_WriteCue");
    box->setChecked(true);
    SaveItemIndex(*holder, rg.get());
    SaveItemIndex(*holder, combo.get());
    SavePosition(*holder, slider.get());
    SaveChecked(*holder, box.get());
    EXPECT_EQ(holder->ReadInteger("PG3_CBCD", 0), -1);
  }
  const auto holder = Forms();
  const auto rg = Named<TRadioGroup>("PG4_RGMethod");
  rg->SetItems({"Nibble", "Gaps", "Raw"});
  const auto combo = Named<TComboBox>("PG3_CBCD");
  combo->SetItems({"drive 0", "drive 1"});
  combo->setCurrentIndex(1);
  const auto slider = Named<QSlider>("PG4_MinSpeed");
  slider->setRange(0, 10);
  const auto box = Named<QCheckBox>("PG3_WriteCue");
  EXPECT_TRUE(LoadItemIndex(*holder, rg.get(), 0));
  EXPECT_TRUE(LoadItemIndex(*holder, combo.get(), 0));
  EXPECT_TRUE(LoadPosition(*holder, slider.get(), 10));
  EXPECT_TRUE(LoadChecked(*holder, box.get(), false));
  EXPECT_EQ(rg->ItemIndex(), 2);
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(slider->value(), 7);
  EXPECT_TRUE(box->isChecked());

  // A plain Qt combo box has its index under Qt's own name.
  QComboBox qtCombo;
  qtCombo.setObjectName("PG7_CbUnloadCD");
  qtCombo.addItems({"a", "b", "c"});
  EXPECT_TRUE(LoadItemIndex(*holder, &qtCombo, 2));
  EXPECT_EQ(qtCombo.currentIndex(), 2);
}

}  // namespace
}  // namespace ferrolite
