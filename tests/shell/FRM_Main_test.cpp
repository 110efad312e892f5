#include "shell/FRM_Main.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FerroliteVersion.h"
#include "MainWindowFixture.h"
#include "shell/FRM_Freezed.h"
#include "shell/Frm_AspiPb.h"
#include "shell/PG_ChooseLang.h"
#include "shell/PG_First.h"
#include "shell/StdCtrls.h"

namespace ferrolite {
namespace {

using test::MainWindowTest;

enum class TButton { Next, Back };

struct NavCase {
  TPage from;
  TButton button;
  int choice;  // page 0's choice before the click (-1: as loaded)
  TPage to;
};

const char* Name(TButton b) { return b == TButton::Next ? "Next" : "Back"; }

TEST_F(MainWindowTest, NextAndBackMoveAlongTheNavigationTable) {
  const NavCase cases[] = {
      {TPage::First, TButton::Next, 0, TPage::CDDrive},     {TPage::First, TButton::Next, 1, TPage::UnlockCD},
      {TPage::First, TButton::Next, 2, TPage::ChooseLang},  {TPage::First, TButton::Next, 3, TPage::Update},
      {TPage::First, TButton::Back, -1, TPage::First},      {TPage::CDDrive, TButton::Back, -1, TPage::First},
      {TPage::CDDrive, TButton::Next, -1, TPage::CDDrive},  // no disc checked yet: Next is off
      {TPage::OpenJob, TButton::Next, -1, TPage::CDCopy},   {TPage::OpenJob, TButton::Back, -1, TPage::CDDrive},
      {TPage::CDCopy, TButton::Back, -1, TPage::CDDrive},   {TPage::CDCopy, TButton::Next, -1, TPage::CDCopy},
      {TPage::CDSuccess, TButton::Next, -1, TPage::First},  {TPage::CDSuccess, TButton::Back, -1, TPage::CDSuccess},
      {TPage::CDFail, TButton::Next, -1, TPage::CDFail},    {TPage::CDFail, TButton::Back, -1, TPage::CDFail},
      {TPage::UnlockCD, TButton::Back, -1, TPage::First},   {TPage::UnlockCD, TButton::Next, -1, TPage::UnlockCD},
      {TPage::ChooseLang, TButton::Back, -1, TPage::First}, {TPage::ChooseLang, TButton::Next, 2, TPage::First},
      {TPage::Update, TButton::Back, -1, TPage::First},     {TPage::Update, TButton::Next, 3, TPage::First},
  };
  auto window = MakeWindow();
  window->show();
  for (const NavCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from page " << static_cast<int>(c.from) << ", " << Name(c.button) << ", choice "
                                    << c.choice);
    window->GoToPage(TPage::First);
    if (c.choice >= 0) window->PgFirst->ui.PG1_RGChoice->SetItemIndex(c.choice);
    window->GoToPage(c.from);
    QPushButton* button = c.button == TButton::Next ? window->ui.Bt_Next : window->ui.Bt_Back;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), c.to);
    if (c.from == TPage::OpenJob && c.button == TButton::Back) {
      EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
    }
    if (c.to == TPage::First && c.button == TButton::Next && c.from != TPage::CDSuccess) {
      EXPECT_EQ(window->PgFirst->ui.PG1_RGChoice->ItemIndex(), 0) << "Next from pages 7 and 8 resets the choice";
    }
    if (c.to == TPage::First) {
      EXPECT_FALSE(window->ui.Bt_Back->isEnabled());
      EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
    }
  }
  EXPECT_FALSE(window->Engine().MonitorRunning());
}

TEST_F(MainWindowTest, TheChoiceComesBackAtTheNextStart) {
  {
    auto window = MakeWindow();
    window->show();
    window->PgFirst->ui.PG1_RGChoice->SetItemIndex(3);
    QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
    ASSERT_EQ(window->CurrentPage(), TPage::Update);
  }
  {
    auto window = MakeWindow();
    window->show();
    EXPECT_EQ(window->PgFirst->ui.PG1_RGChoice->ItemIndex(), 3);
    QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);  // from page 8 back to page 0: choice 0
    QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), TPage::First);
  }
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->PgFirst->ui.PG1_RGChoice->ItemIndex(), 0);
}

TEST_F(MainWindowTest, WithoutAUsableDriveNextShowsWhyOnceAndEndsTheProgram) {
  auto window = MakeWindow([](const platform::Platform&) {
    test::BackendList backends;
    backends.push_back(
        MakeSkippedUnitsBackend(std::vector<SkippedUnit>{{"/dev/sg3", "permission denied (group cdrom may open it)"}}));
    return backends;
  });
  TFrm_AspiPb aspiPb(window.get());
  window->AttachDialogs(nullptr, &aspiPb, nullptr);
  window->show();
  int modalsSeen = 0;
  QString shown;
  test::OnModal([&](QWidget& modal) {
    ++modalsSeen;
    for (const QLabel* label : modal.findChildren<QLabel*>()) shown += label->text() + u'\n';
    for (const QPlainTextEdit* text : modal.findChildren<QPlainTextEdit*>()) shown += text->toPlainText() + u'\n';
    // A second click while the first one's box is open is ignored.
    window->ui.Bt_Next->click();
    QTimer::singleShot(50, &modal, [&modal] {
      if (QWidget* active = QApplication::activeModalWidget(); active != &modal) {
        ADD_FAILURE() << "a second box opened";
        if (active != nullptr) active->close();
      }
      modal.close();
    });
  });
  QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
  EXPECT_EQ(modalsSeen, 1);
  EXPECT_TRUE(shown.contains(QStringLiteral("/dev/sg3"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("cdrom"))) << shown.toStdString();
  EXPECT_EQ(window->ExitCode(), 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ThePumpKeepsOrderAndValuesOfABurstFromAWorker) {
  auto window = MakeWindow();
  constexpr int kEvents = 5000;
  std::vector<int> counts;
  QStringList texts;
  window->Pump().Register(TPumpCode::ReadError, [&](const TPumpEvent& e) { counts.push_back(e.Value); });
  window->Pump().Register(TPumpCode::Status, [&](const TPumpEvent& e) { texts.append(e.Text); });
  std::thread worker([&window] {
    QString text;
    for (int i = 0; i < kEvents; ++i) {
      text = QStringLiteral("status %1").arg(i);
      window->Pump().Post(TPumpCode::Status, 0, text);  // copied: the next line may change `text`
      window->Pump().Post(TPumpCode::ReadError, i + 1);
    }
  });
  worker.join();
  ASSERT_TRUE(test::WaitFor([&] { return counts.size() == kEvents; }));
  ASSERT_EQ(texts.size(), kEvents);
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_EQ(counts[static_cast<std::size_t>(i)], i + 1);
    ASSERT_EQ(texts[i], QStringLiteral("status %1").arg(i));
  }
}

TEST_F(MainWindowTest, TheFreezeWindowFollowsTheEngineFromItsWorker) {
  auto window = MakeWindow();
  TFRM_Freezed freezed(window.get());
  window->AttachDialogs(&freezed, nullptr, nullptr);
  window->show();
  const auto raise = [&window](bool frozen) {
    std::thread worker([&window, frozen] { window->Engine().OnFreeze(window->Engine(), frozen); });
    worker.join();
  };
  raise(true);
  EXPECT_TRUE(test::WaitFor([&] { return freezed.isVisible(); }));
  raise(false);
  EXPECT_TRUE(test::WaitFor([&] { return !freezed.isVisible(); }));
}

// Clicks the language whose display name starts with `name` on page 7.
void ChooseLanguage(TFm_Main& window, const QString& name) {
  QListWidget* list = window.PgChooseLang->ui.PG8_LbLang;
  for (int row = 0; row < list->count(); ++row) {
    if (!list->item(row)->text().startsWith(name)) continue;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    return;
  }
  ADD_FAILURE() << "no language " << name.toStdString() << " on the page";
}

TEST_F(MainWindowTest, TheLanguagePageSwitchesEveryWindowAndTheChoiceComesBack) {
  programDir_ = FERROLITE_PACK_DIR;
  const QString englishNext = QStringLiteral("&Next >");
  const QString englishIdle = QStringLiteral("IDLE - Please push Read button");
  {
    auto window = MakeWindow();
    TFRM_Freezed freezed(window.get());
    window->AttachDialogs(&freezed, nullptr, nullptr);
    window->show();
    const QString freezedCaption = freezed.windowTitle();
    window->GoToPage(TPage::ChooseLang);
    ASSERT_GE(window->PgChooseLang->ui.PG8_LbLang->count(), 2);
    ChooseLanguage(*window, QStringLiteral("Français"));
    EXPECT_EQ(window->Ts().TextAt(2), QStringLiteral("EN ATTENTE - Appuyez sur le bouton Lire"));
    EXPECT_NE(window->ui.Bt_Next->text(), englishNext);
    EXPECT_NE(freezed.windowTitle(), freezedCaption) << "a dialog is translated with the window";
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1String(kProgramVersion)));
    ChooseLanguage(*window, QStringLiteral("English"));
    EXPECT_EQ(window->Ts().TextAt(2), englishIdle);
    EXPECT_EQ(window->ui.Bt_Next->text(), englishNext);
    EXPECT_EQ(freezed.windowTitle(), freezedCaption);
    ChooseLanguage(*window, QStringLiteral("Français"));
  }
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->Ts().TextAt(2), QStringLiteral("EN ATTENTE - Appuyez sur le bouton Lire"));
  EXPECT_NE(window->ui.Bt_Next->text(), englishNext);
}

TEST_F(MainWindowTest, TheRegenerateSwitchInAnyCaseWritesTheReferenceFiles) {
  const std::pair<const char*, bool> cases[] = {{"/CO", true}, {"/co", true}, {"/cO", true}, {"/COX", false}};
  const std::filesystem::path oldDir = std::filesystem::current_path();
  for (const auto& [argument, writes] : cases) {
    SCOPED_TRACE(argument);
    test::TempDir program("ferrolite-program");
    programDir_ = program.Path();
    std::filesystem::current_path(program.Path());  // the language list goes to the current folder
    {
      auto window = MakeWindow(test::DemoDrive, {QString::fromLatin1(argument)});
      window->show();
    }
    std::filesystem::current_path(oldDir);
    EXPECT_EQ(std::filesystem::exists(program.Path() / "FLORIGINAL.SPK"), writes);
    EXPECT_EQ(std::filesystem::exists(program.Path() / "FLALL.SPK"), writes);
  }
}

TEST_F(MainWindowTest, AWrittenTocFileIsOfferedToTheSiblingWriterNamedInTheSettings) {
  const std::filesystem::path exe = data_.Path() / "quillstone";
  std::ofstream(exe) << "program";
  auto window = MakeWindow();
  window->Engine().Toc().FileName = "/jobs/DISC.QST";
  const auto raise = [&window] {
    std::thread worker([&window] { window->Engine().OnImageReady(window->Engine()); });
    worker.join();
    QCoreApplication::processEvents();
  };
  raise();  // "MainExe" not set: nothing happens
  EXPECT_FALSE(std::filesystem::exists(data_.Path() / "QST.LIST"));

  TParamHolder writer;
  writer.SetBaseKey("Software\\QAR\\Quillstone");
  writer.SetActive(true);
  ASSERT_TRUE(writer.WriteString("MainExe", exe.string()));
  raise();
  EXPECT_TRUE(test::WaitFor([&] { return std::filesystem::exists(data_.Path() / "QST.LIST"); }));
  std::ifstream list(data_.Path() / "QST.LIST");
  std::string line;
  std::getline(list, line);
  EXPECT_EQ(line, "/jobs/DISC.QST");
}

TEST_F(MainWindowTest, EscapeIsCancelOnTheCopyPageAndNothingElsewhere) {
  auto window = MakeWindow();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* cancel = window->findChild<QPushButton*>(QStringLiteral("PG4_BtCancel"));
  ASSERT_NE(cancel, nullptr);
  int cancels = 0;
  QObject::connect(cancel, &QPushButton::clicked, [&cancels] { ++cancels; });
  cancel->setEnabled(true);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(window->isVisible()) << "the window is not a dialog: Escape does not close it";
  window->GoToPage(TPage::CDCopy);
  cancel->setEnabled(true);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  cancel->setEnabled(false);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
}

TEST_F(MainWindowTest, DeviceWorkRunsOffTheWindowWithTheWizardDisabledUntilItEnds) {
  auto window = MakeWindow();
  window->show();
  window->GoToPage(TPage::ChooseLang);  // Back and Next enabled
  std::atomic<bool> release{false};
  std::atomic<bool> ranOnWorker{false};
  const auto uiThread = std::this_thread::get_id();
  std::exception_ptr failure;
  bool done = false;
  ASSERT_TRUE(window->RunDeviceWork(
      [&] {
        ranOnWorker = std::this_thread::get_id() != uiThread;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw std::runtime_error("drive gone");
      },
      [&](std::exception_ptr e) {
        failure = e;
        done = true;
      }));
  EXPECT_FALSE(window->RunDeviceWork([] {}, {})) << "one job at a time";
  for (QWidget* control : {static_cast<QWidget*>(window->ui.Bt_Back), static_cast<QWidget*>(window->ui.Bt_Next),
                           static_cast<QWidget*>(window->ui.Bt_Quit), window->ui.PC_Main->currentWidget()})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  window->close();
  EXPECT_TRUE(window->isVisible()) << "the close box waits for the work";
  release = true;
  ASSERT_TRUE(test::WaitFor([&] { return done; }));
  EXPECT_TRUE(ranOnWorker);
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  EXPECT_TRUE(window->ui.Bt_Back->isEnabled());
  EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
  EXPECT_TRUE(window->ui.PC_Main->currentWidget()->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, TheCaptionCarriesTheVersion) {
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Ferrolite ") + QLatin1String(kProgramVersion));
}

}  // namespace
}  // namespace ferrolite
