#include "shell/U_Legal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/C_ParamHolder.h"
#include "shell/Addresses.h"
#include "support/TempConfigDir.h"

namespace ferrolite {
namespace {

using test::TempConfigDir;

enum class TClose { Agree, Disagree, CloseBox };

struct TAnswer {
  TClose close = TClose::Agree;
  bool tick = false;
};

// One start: answers the notice (when it shows) as told. Returns whether the program may run;
// `shown` says whether the notice came up.
bool Start(TAnswer answer, bool& shown) {
  shown = false;
  QTimer::singleShot(0, [&] {
    auto* nag = qobject_cast<TLegalNag*>(QApplication::activeModalWidget());
    if (nag == nullptr) return;
    shown = true;
    EXPECT_FALSE(nag->ui.CkDisable->isChecked()) << "the box opens unticked";
    nag->ui.CkDisable->setChecked(answer.tick);
    switch (answer.close) {
      case TClose::Agree:
        nag->ui.BtAgree->click();
        break;
      case TClose::Disagree:
        nag->ui.BtDisagree->click();
        break;
      case TClose::CloseBox:
        nag->close();
        break;
    }
  });
  const bool accepted = LegalNoticeAccepted();
  QApplication::processEvents();  // a timer that found no dialog must not fire into the next start
  return accepted;
}

std::optional<std::int32_t> Stored() {
  TParamHolder options;
  options.SetAccess(TOpenMode::OM_READONLY);
  options.SetBaseKey(kOptionsKey);
  options.SetActive(true);
  if (!options.ValueExists("No_Legal_Warning")) return std::nullopt;
  return options.ReadInteger("No_Legal_Warning", -1);
}

void Store(const std::function<void(TParamHolder&)>& write) {
  TParamHolder options;
  options.SetBaseKey(kOptionsKey);
  options.SetActive(true);
  write(options);
}

TEST(LegalNotice, TheBoxDecidesTheNextStartWhicheverWayTheNoticeClosed) {
  struct Case {
    const char* name;
    TAnswer first;
    bool runs;
    std::int32_t stored;
    bool shownAgain;
  };
  const Case cases[] = {
      {"agree, unticked", {TClose::Agree, false}, true, 0, true},
      {"agree, ticked", {TClose::Agree, true}, true, 1, false},
      {"disagree, ticked", {TClose::Disagree, true}, false, 1, false},
      {"disagree, unticked", {TClose::Disagree, false}, false, 0, true},
      {"close box, ticked", {TClose::CloseBox, true}, false, 1, false},
      {"close box, unticked", {TClose::CloseBox, false}, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfigDir config;
    bool shown = false;
    EXPECT_EQ(Start(c.first, shown), c.runs);
    EXPECT_TRUE(shown) << "first start without a store";
    EXPECT_EQ(Stored(), c.stored);

    // The second start agrees when asked; a skipped notice runs the program without asking.
    EXPECT_TRUE(Start(TAnswer{TClose::Agree, false}, shown));
    EXPECT_EQ(shown, c.shownAgain);
  }
}

// False, text, and a store that cannot be read all show the notice; none of them stops start-up.
TEST(LegalNotice, AnythingButAStoredTrueShowsTheNotice) {
  struct Case {
    const char* name;
    std::function<void(const TempConfigDir&)> prepare;
  };
  const Case cases[] = {
      {"stored false",
       [](const TempConfigDir&) { Store([](TParamHolder& o) { o.WriteInteger("No_Legal_Warning", 0); }); }},
      {"stored text",
       [](const TempConfigDir&) { Store([](TParamHolder& o) { o.WriteString("No_Legal_Warning", "1"); }); }},
      {"store is a folder",
       [](const TempConfigDir& config) { std::filesystem::create_directories(config.File("HKEY_CURRENT_USER")); }},
      {"settings folder is a file",
       [](const TempConfigDir& config) { std::ofstream(config.SettingsDir()) << "not a folder"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempConfigDir config;
    c.prepare(config);
    bool shown = false;
    EXPECT_TRUE(Start(TAnswer{TClose::Agree, false}, shown));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Start(TAnswer{TClose::Disagree, false}, shown));
    EXPECT_TRUE(shown);
  }
}

// A language file may carry a Checked value too: the box still opens unticked.
TEST(LegalNotice, TheLanguageIsOnTheNoticeBeforeItShows) {
  TempConfigDir config;
  QString title;
  bool ticked = true;
  QTimer::singleShot(0, [&] {
    auto* nag = qobject_cast<TLegalNag*>(QApplication::activeModalWidget());
    if (nag == nullptr) return;
    title = nag->windowTitle();
    ticked = nag->ui.CkDisable->isChecked();
    nag->ui.BtDisagree->click();
  });
  EXPECT_FALSE(LegalNoticeAccepted([](TLegalNag& nag) {
    nag.setWindowTitle(QStringLiteral("Avertissement légal"));
    nag.ui.CkDisable->setChecked(true);
  }));
  EXPECT_EQ(title, QStringLiteral("Avertissement légal"));
  EXPECT_FALSE(ticked);
  EXPECT_EQ(Stored(), 0);
}

TEST(LegalNotice, TheDialogHoldsTheNoticeAndKeepsItsSize) {
  TLegalNag nag;
  EXPECT_EQ(nag.windowTitle(), "Legal disclaimer");
  EXPECT_FALSE(nag.ui.Memo1->isEnabled());
  EXPECT_TRUE(nag.ui.Memo1->isReadOnly());
  const QStringList lines = nag.ui.Memo1->Lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].isEmpty()) << "two paragraphs, one empty line between";
  EXPECT_FALSE(lines[0].isEmpty());
  EXPECT_FALSE(lines[2].isEmpty());
  EXPECT_EQ(nag.minimumSize(), nag.maximumSize());
}

}  // namespace
}  // namespace ferrolite
