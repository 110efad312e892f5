// The wizard's pages as forms: every control the page code, the settings and the language files
// address by name must be there, of its class, with its English caption, items and hint; and each
// page must fit its 574 x 353 slot without clipping or overlapping, also with longer translations.
#include <gtest/gtest.h>

#include <QLayout>
#include <QStackedWidget>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lang/ComponentProps.h"
#include "shell/PC_UnlockCD.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"
#include "shell/PG_CDFail.h"
#include "shell/PG_CDSuccess.h"
#include "shell/PG_OpenJob.h"
#include "shell/PG_Update.h"

namespace ferrolite {
namespace {

// A named control as translation reaches it: through the Delphi property names.
struct TControl {
  const char* Name;
  const char* Class;
  QString Caption = {};  // checked when not empty
  QStringList Items = {};
  QString Hint = {};
};

struct TPageCase {
  const char* Page;
  std::function<std::unique_ptr<QWidget>()> Make;
  std::vector<TControl> Controls;
};

template <class Page>
std::unique_ptr<QWidget> Make() {
  return std::make_unique<Page>();
}

const QStringList kSpeeds{"Max", "x72", "x58", "x40", "x32", "x24", "x16", "x8", "x4", "x2", "x1"};
const QString kTocHint = "Click twice on this window to save in a text file the CD Table Of Contents";

const std::vector<TPageCase>& Pages() {
  static const std::vector<TPageCase> pages = {
      {"PG_CDDrive",
       Make<TPG_CDDrive>,
       {
           {"PG3_CBCD", "ferrolite::TComboBox"},
           {"PG3_Volume", "QLabel"},
           {"PG3_Size", "QLabel"},
           {"PG3_DataCount", "QLabel"},
           {"PG3_AudioCount", "QLabel"},
           {"PG3_UseReadTricks",
            "QCheckBox",
            "Authorize the use of alternative read method",
            {},
            "Alternative method run faster, doesn't slowdown on bad sectors, but is more sensible to  unwanted "
            "errors. - DO NOT USE with low quality CD Unit."},
           {"PG3_ExtractSub",
            "QCheckBox",
            "Extract subcodes (if your reader allows it)",
            {},
            "Check this box if you want your CD read with all P-W subcodes. It'll cost you 5% additionnal disk "
            "space to extract (about 30 Mb for a  fullfilled CD)"},
           {"PG3_LbReadState", "QLabel", "Subcode extraction hasn't been tested  yet"},
           {"PG3_QstFile", "QLineEdit"},
           {"PG3_BrowseISO", "QPushButton", "...", {}, "Click here to select a QST control file"},
           {"PG3_WriteCue", "QCheckBox", "Also Generate .CUE"},
       }},
      {"PG_OpenJob",
       Make<TPG_OpenJob>,
       {
           {"PG2_STISOLabel", "QLabel", {}, {}, "The label of the CD previously extracted"},
           {"PG2_STIsoSize", "QLabel", {}, {}, "The count of extracted sectors in the file."},
           {"PG2_STIsoSubType", "QLabel"},
           {"PG2_StCDLabel", "QLabel", {}, {}, "The label of the currently inserted CD."},
           {"PG2_StPosition",
            "QSpinBox",
            {},
            {},
            "You can set here the position were you want to restart the extraction of the CD."},
           {"PG2_LbIsoPosition", "QLabel", "Current progress position: "},
           {"PG2_LbRestartPosition", "QLabel", "Required restart position : "},
           {"PG2_BtCurrent",
            "QPushButton",
            "Current file position",
            {},
            "Click here to restart the read from the first unextracted sector"},
           {"PG2_BtTrackStart",
            "QPushButton",
            "Beginning of the current track",
            {},
            "Click here to restart from the first sector of the first incomplete / unextracted track."},
           {"PG2_BtCDStart",
            "QPushButton",
            "Restart all",
            {},
            "Click here to restart the extraction from the beginning."},
       }},
      {"PG_CDCopy",
       Make<TPG_CDCopy>,
       {
           {"PG4_RGMethod",
            "ferrolite::TRadioGroup",
            "Choose the extraction method",
            {"1 - Nibble", "2 - Multiple gaps"},
            "If you don't know what is it, choose the NIBBLE method."},
           {"PG4_VarSpeed",
            "QCheckBox",
            "Adapt speed",
            {},
            "Check this box will authorize FL to change the CD speed during the reading process."},
           {"PG4_MinSpeed", "ferrolite::TComboBox", {}, kSpeeds},
           {"PG4_MaxSpeed", "ferrolite::TComboBox", {}, kSpeeds},
           {"PG4_CurSpeed", "QLabel"},
           {"PG4_StStatus",
            "QLabel",
            {},
            {},
            "If you're stuck in a aborting  command status, you can click on the cancel button (several times) to "
            "force the exit."},
           {"PG4_StError", "QLabel"},
           {"Pg4_BtRead", "QPushButton", "&Read", {}, "Click here to start the dump"},
           {"PG4_BtCancel",
            "QPushButton",
            "&Cancel",
            {},
            "Click here 4 times forces the exit anytime, but may result is great system instability"},
           {"PG4_PBProgress", "QProgressBar", {}, {}, "This is the realtime progression of the reading."},
           {"Pg4_StStats", "QLabel", "Estimation :"},
       }},
      {"PG_CDSuccess",
       Make<TPG_CDSuccess>,
       {
           {"PG5_LbTitle", "QLabel", "Congratulations"},
           {"PG5_StCDLabel", "QLabel"},
           {"PG5_StBSCount", "QLabel"},
           {"PG5_LbTOC", "ferrolite::TListBox", {}, {}, kTocHint},
           {"PG5_BtSaveToc", "QPushButton", "Save CD TOC into a Text file"},
           {"PG5_EdComment", "QLineEdit"},
           {"PG5_BtSaveQSToc", "QPushButton", "Save Quillstone QST file"},
       }},
      {"PG_CDFail",
       Make<TPG_CDFail>,
       {
           {"PG6_LbTitle", "QLabel", "Sorry - Extraction failed "},
           {"PG6_StLastError", "QLabel"},
           {"PG6_StCDLabel", "QLabel"},
           {"PG6_StBSCount", "QLabel"},
           {"PG6_LbTOC", "ferrolite::TListBox", {}, {}, kTocHint},
           {"PG6_BtSaveTOC", "QPushButton", "Save CD TOC into a Text file"},
       }},
      {"PC_UnlockCD",
       Make<TPC_UnlockCD>,
       {
           {"PG7_CbUnloadCD",
            "ferrolite::TComboBox",
            {},
            {},
            "You may choose here the CD drive you want to examine / use. Please note the CD drives are NOT sorted "
            "by drive letters."},
           {"PG7_LbTOC", "ferrolite::TListBox"},
           {"PG7_BtEject",
            "QPushButton",
            "&Eject the CD in drive",
            {},
            "Force the extraction of the CD tray. If this doesn't work, then your CD is stuck until you reboot the "
            "computer..."},
           {"PG7_BtLoad",
            "QPushButton",
            "&Load the CD tray",
            {},
            "If your CD player have a tray, it'll load it. If your CD has a caddy, no hand will pop out of the "
            "computer to gather the caddy ..."},
           {"PG7_BtReadToc",
            "QPushButton",
            "&Read the CD TOC",
            {},
            "Read and display the TOC (Table Of Contents) of an inserted CD."},
           {"PG7_StDataCapable", "QLabel"},
           {"PG7_StAudioCapable", "QLabel"},
           {"PG7_STSize", "QLabel"},
       }},
      {"PG_Update",
       Make<TPG_Update>,
       {
           {"PG9_AutoCheck", "QCheckBox", "Automatically check Internet "},
           {"PG9_CheckDelay", "QSpinBox"},
           {"PG9_CheckNow", "QPushButton", "Check it now !"},
           {"PG9_LbURL", "QLabel"},
           {"PG9_PlaySound", "QCheckBox", "Play sound at completion"},
           {"PG9_EditSound", "QLineEdit"},
           {"PG9_BrowseSound", "QPushButton", "..."},
           {"PG9_BtPlaySound", "QPushButton", {}, {}, "Play the sound now"},
       }},
  };
  return pages;
}

TEST(WizardPages, EveryNamedControlIsThereWithItsClassCaptionItemsAndHint) {
  for (const TPageCase& page : Pages()) {
    SCOPED_TRACE(page.Page);
    const std::unique_ptr<QWidget> form = page.Make();
    EXPECT_EQ(form->objectName(), page.Page);
    for (const TControl& c : page.Controls) {
      SCOPED_TRACE(c.Name);
      const auto matches = form->findChildren<QWidget*>(c.Name);
      ASSERT_EQ(matches.size(), 1);
      const QWidget* w = matches.front();
      EXPECT_STREQ(w->metaObject()->className(), c.Class);
      if (!c.Caption.isEmpty()) {
        EXPECT_EQ(ReadTextProp(w, TProp::Caption), c.Caption);
      }
      if (!c.Items.isEmpty()) {
        EXPECT_EQ(ReadListProp(w, TProp::Items), c.Items);
      }
      if (!c.Hint.isEmpty()) {
        EXPECT_EQ(ReadTextProp(w, TProp::Hint), c.Hint);
      }
    }
  }
}

// What the page code relies on before its show handlers run: the speed lists tell themselves apart
// by their tag and start on their defaults, the days field keeps to its range, the run cannot be
// cancelled before it started.
TEST(WizardPages, ControlsStartInTheirStatedState) {
  TPG_CDCopy copy;
  EXPECT_EQ(copy.ui.PG4_MinSpeed->property("Tag"), QVariant(0));
  EXPECT_EQ(copy.ui.PG4_MaxSpeed->property("Tag"), QVariant(1));
  EXPECT_EQ(copy.ui.PG4_MinSpeed->currentText(), "x1");
  EXPECT_EQ(copy.ui.PG4_MaxSpeed->currentText(), "Max");
  EXPECT_TRUE(copy.ui.PG4_VarSpeed->isChecked());
  EXPECT_FALSE(copy.ui.PG4_BtCancel->isEnabled());
  EXPECT_EQ(copy.ui.PG4_PBProgress->value(), 0);

  TPG_CDDrive drive;
  EXPECT_EQ(drive.ui.PG3_QstFile->text(), "*.QST");
  EXPECT_FALSE(drive.ui.PG3_UseReadTricks->isEnabled());
  EXPECT_FALSE(drive.ui.PG3_ExtractSub->isEnabled());

  TPG_Update update;
  EXPECT_EQ(update.ui.PG9_CheckDelay->minimum(), 0);
  EXPECT_EQ(update.ui.PG9_CheckDelay->maximum(), 400);
  EXPECT_FALSE(update.ui.PG9_LbURL->text().isEmpty());
  EXPECT_FALSE(update.ui.PG9_BtPlaySound->icon().isNull());

  // Texts from discs, drives and files are never read as markup.
  const TPG_CDFail fail;
  EXPECT_EQ(fail.ui.PG6_StLastError->textFormat(), Qt::PlainText);
  EXPECT_EQ(drive.ui.PG3_Volume->textFormat(), Qt::PlainText);
}

// Every named control inside the page's slot, at least as large as it asks to be (word-wrapped
// labels: tall enough for their lines at their width), and clear of its named siblings.
void ExpectLaidOutCleanly(const QWidget& page) {
  const auto controls = page.findChildren<QWidget*>();
  for (const QWidget* w : controls) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !w->isVisible()) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    const QRect inPage(w->mapTo(&page, QPoint(0, 0)), w->size());
    EXPECT_TRUE(page.rect().contains(inPage))
        << inPage.x() << "," << inPage.y() << " " << inPage.width() << "x" << inPage.height();
    // A size the form fixed on purpose (a small "..." button) counts over the style's wish.
    const QSize least = w->minimumSizeHint().boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
    EXPECT_GE(w->width(), least.width());
    const int height = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : least.height();
    EXPECT_GE(w->height(), height);
    for (const QWidget* other : controls) {
      if (other == w || other->parentWidget() != w->parentWidget() || other->objectName().isEmpty() ||
          !other->isVisible())
        continue;
      EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
    }
  }
}

// A third longer, as translations tend to be; through the same properties the language files set.
void Lengthen(QWidget& page) {
  const auto longer = [](const QString& text) {
    const bool words = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    return words ? text + QString(" xxxxx").repeated((text.size() / 3 + 5) / 6) : text;  // not "..."
  };
  for (QWidget* w : page.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty()) continue;
    if (const auto caption = ReadTextProp(w, TProp::Caption)) WriteTextProp(w, TProp::Caption, longer(*caption));
    if (const auto items = ReadListProp(w, TProp::Items)) {
      QStringList translated;
      for (const QString& item : *items) translated.append(longer(item));
      WriteListProp(w, TProp::Items, translated);
    }
  }
}

TEST(WizardPages, EachPageFitsItsSlotAlsoWithLongerTexts) {
  for (const bool longer : {false, true}) {
    for (const TPageCase& page : Pages()) {
      SCOPED_TRACE(std::string(page.Page) + (longer ? ", longer texts" : ""));
      // As in the window: a fixed page stack that gives the page its whole area.
      QStackedWidget stack;
      stack.setFixedSize(574, 353);
      QWidget* form = page.Make().release();  // owned by the stack
      stack.addWidget(form);
      if (longer) Lengthen(*form);
      stack.show();
      form->layout()->activate();
      ASSERT_EQ(form->size(), QSize(574, 353));
      ExpectLaidOutCleanly(*form);
    }
  }
}

}  // namespace
}  // namespace ferrolite
