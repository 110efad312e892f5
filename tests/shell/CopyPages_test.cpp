// The copy page and the result pages in the real window: a whole run of the demo disc against a
// dump of the command line, Cancel up to giving a hung drive up, the speed lists, and the saves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "CliProcess.h"
#include "DumpCompare.h"
#include "MainWindowFixture.h"
#include "RecordingSound.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"
#include "shell/PG_CDFail.h"
#include "shell/PG_CDSuccess.h"
#include "shell/PG_Update.h"
#include "shell/StdCtrls.h"

namespace ferrolite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::AnswerBox;
using test::FileBytes;
using test::ReplaceAll;

class CopyPagesTest : public test::MainWindowTest {
 protected:
  // The demo disc, instant or behind the sidecar text given.
  Maker Drive(const std::string& sidecar) {
    const fs::path file = Root() / "drive.json";
    fs::create_directories(Root());
    std::ofstream(file) << sidecar;
    return test::VirtualDrive(emu::kDemoSource, file);
  }

  // The window on page 3 with the disc read as page 1 reads it, the job in a folder that does not
  // exist yet.
  std::unique_ptr<TFm_Main> WindowOnCopyPage(const Maker& drive, bool sub) {
    auto window = MakeWindow(drive);
    window->show();
    TCdDrive& engine = window->Engine();
    EXPECT_FALSE(engine.DeviceList().empty());
    engine.SelectDevice(0);
    engine.Identify();
    engine.SetAltReadAllowed(false);
    engine.SetExtractSubchannels(sub);
    engine.LoadMedium(false);
    EXPECT_TRUE(engine.WaitReady(20));
    EXPECT_TRUE(engine.ReadToc());
    if (engine.Toc().HasAudioTracks()) {
      EXPECT_TRUE(engine.ProbeReadMethods());
    }
    window->PgCDDrive->findChild<QCheckBox*>(QStringLiteral("PG3_WriteCue"))->setChecked(true);
    window->JobFileName = QString::fromStdString((Jobs() / "demo.QST").string());
    window->StartSector = 0;
    window->GoToPage(TPage::CDCopy);
    // The command line's speed settings: no adaptation.
    QCheckBox* varSpeed = window->PgCDCopy->ui.PG4_VarSpeed;
    if (varSpeed->isChecked()) varSpeed->click();
    return window;
  }

  // The folder of the case that runs (a table's cases each have their own).
  fs::path Root() const { return dir_.Path() / case_; }
  fs::path Jobs() const { return Root() / "new folder" / "jobs"; }

  static bool EndedOn(const TFm_Main& window, TPage page) {
    return window.CurrentPage() == page && !window.DeviceWorkRunning();
  }

  test::TempDir dir_{"ferrolite-copy"};
  std::string case_ = "job";
};

TEST_F(CopyPagesTest, AWholeRunWritesTheImageTheCommandLineWrites) {
  constexpr const char* kInstant = R"({"timing": {"instant": true}})";
  for (const bool sub : {false, true}) {
    SCOPED_TRACE(sub ? "with sub-channel" : "without sub-channel");
    case_ = sub ? "sub" : "plain";
    test::TRecordingSound sound;  // outlives the window
    auto window = WindowOnCopyPage(Drive(kInstant), sub);
    Ui::PG_CDCopy& page = window->PgCDCopy->ui;
    window->UseSoundOutput(sound);
    const QString chime = QString::fromStdString((Root() / "chime.wav").string());
    std::ofstream(chime.toStdString()) << "RIFF";
    window->PgUpdate->ui.PG9_EditSound->setText(chime);
    window->PgUpdate->ui.PG9_PlaySound->setChecked(sub);
    ASSERT_TRUE(page.Pg4_BtRead->isEnabled());
    page.Pg4_BtRead->click();
    EXPECT_FALSE(window->ui.Bt_Quit->isEnabled());
    EXPECT_FALSE(window->ui.Bt_Back->isEnabled());
    ASSERT_TRUE(test::WaitFor([&] { return EndedOn(*window, TPage::CDSuccess); }, 60s));
    const Ui::PG_CDSuccess& success = window->PgCDSuccess->ui;
    EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
    EXPECT_FALSE(window->ui.Bt_Back->isEnabled());
    EXPECT_EQ(sound.Played, sub ? QStringList{chime} : QStringList()) << "the chosen sound plays when asked for";
    EXPECT_GT(success.PG5_LbTOC->count(), 0);
    EXPECT_EQ(success.PG5_StBSCount->text(), QString::number(window->BadSectorCount.load()));
    EXPECT_EQ(success.PG5_StCDLabel->text(), QString::fromLatin1(window->Engine().DiscTitle().c_str()));

    const fs::path cli = Root() / "cli";
    fs::create_directories(cli);
    std::ofstream(cli / "instant.json") << kInstant;
    std::vector<std::string> args{"dump", "--virtual", "demo,instant.json", "--cue", "--out", "demo.QST"};
    if (sub) args.emplace_back("--sub");
    const test::CliResult r = test::RunCli(args, {cli, std::nullopt, {}, false});
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 4) << r.out << r.err;
    std::vector<std::string> files{"demo.QSI", "demo.CUE"};
    if (sub) files.emplace_back("demo.QSS");
    for (const std::string& name : files) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(Jobs() / name));
      std::string ours = FileBytes(Jobs() / name);
      // The CUE sheet names the image by its full path: the folders differ, nothing else may.
      if (name == "demo.CUE") ReplaceAll(ours, (Jobs() / "").string(), (cli / "").string());
      EXPECT_TRUE(ours == FileBytes(cli / name));
    }
    EXPECT_EQ(fs::exists(Jobs() / "demo.QSS"), sub);
  }
}

TEST_F(CopyPagesTest, CancelAsksFromTheThirdPressAndGivesAHungDriveUp) {
  // The drive hangs in a read of the data track (once: the next run passes).
  auto window =
      WindowOnCopyPage(Drive(R"({"timing": {"instant": true}, "faults": [{"kind": "hang", "lba": 1000}]})"), false);
  Ui::PG_CDCopy& page = window->PgCDCopy->ui;
  page.Pg4_BtRead->click();
  ASSERT_TRUE(test::WaitFor([&] { return window->Engine().Position() >= 900; }));
  ASSERT_TRUE(window->CopyRunning());
  QTest::qWait(200);

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    page.PG4_BtCancel->click();
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window->CopyRunning());
    EXPECT_EQ(window->CurrentPage(), TPage::CDCopy);
  }
  QString asked;
  AnswerBox(QMessageBox::No, &asked);
  page.PG4_BtCancel->click();
  EXPECT_FALSE(asked.isEmpty());
  QTest::qWait(100);
  EXPECT_TRUE(window->CopyRunning());
  EXPECT_EQ(window->CurrentPage(), TPage::CDCopy);
  EXPECT_TRUE(page.PG4_BtCancel->isEnabled());

  asked.clear();
  AnswerBox(QMessageBox::Yes, &asked);
  page.PG4_BtCancel->click();
  EXPECT_FALSE(asked.isEmpty()) << "the fourth press asks again";
  ASSERT_TRUE(test::WaitFor([&] { return EndedOn(*window, TPage::CDFail); }));
  const Ui::PG_CDFail& fail = window->PgCDFail->ui;
  EXPECT_FALSE(fail.PG6_StLastError->text().isEmpty());
  EXPECT_EQ(fail.PG6_StLastError->text(), page.PG4_StStatus->text());
  EXPECT_GT(fail.PG6_LbTOC->count(), 0);
  EXPECT_TRUE(window->ui.Bt_Quit->isEnabled());
  EXPECT_FALSE(window->ui.Bt_Next->isEnabled());
  EXPECT_FALSE(window->ui.Bt_Back->isEnabled());

  // Still usable: the same job again runs to its end.
  window->GoToPage(TPage::CDCopy);
  ASSERT_TRUE(page.Pg4_BtRead->isEnabled());
  // Read is refused, and the user told why, while the given-up thread is still leaving.
  QTimer closer;
  int refusals = 0;
  QObject::connect(&closer, &QTimer::timeout, [&refusals] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++refusals;
      box->close();
    }
  });
  closer.start(20);
  const bool runs = test::WaitFor([&] {
    if (page.Pg4_BtRead->isEnabled()) page.Pg4_BtRead->click();
    return window->CopyRunning() || window->CurrentPage() != TPage::CDCopy;
  });
  closer.stop();
  ASSERT_TRUE(runs);
  ASSERT_TRUE(test::WaitFor([&] { return EndedOn(*window, TPage::CDSuccess); }, 60s));
}

TEST_F(CopyPagesTest, TheRunIsShownOnceASecondAndTheFirstCancelStopsIt) {
  // A slow stretch keeps the run going for some seconds.
  auto window = WindowOnCopyPage(
      Drive(R"({"timing": {"instant": true}, "faults": [{"kind": "slow", "first": 1000, "last": 1300, "ms": 40}]})"),
      false);
  Ui::PG_CDCopy& page = window->PgCDCopy->ui;
  page.Pg4_BtRead->click();
  // The elapsed time alone in the first ticks; the gauge at the position, up to the engine's last
  // sector.
  ASSERT_TRUE(test::WaitFor([&] { return !page.Pg4_StStats->text().isEmpty(); }, 3s));
  ASSERT_TRUE(window->CopyRunning()) << "the slow stretch is too short for this machine";
  EXPECT_TRUE(page.Pg4_StStats->text().startsWith(QStringLiteral("Elapsed time : 00:00:0")))
      << page.Pg4_StStats->text().toStdString();
  EXPECT_FALSE(page.Pg4_StStats->text().contains(QStringLiteral("remaining")));
  EXPECT_EQ(page.PG4_PBProgress->maximum(), window->Engine().TotalSectors());
  EXPECT_GT(page.PG4_PBProgress->value(), 0);
  EXPECT_LE(page.PG4_PBProgress->value(), window->Engine().Position());
  page.PG4_BtCancel->click();
  ASSERT_TRUE(test::WaitFor([&] { return EndedOn(*window, TPage::CDFail); }));
  EXPECT_EQ(window->PgCDFail->ui.PG6_StLastError->text(), page.PG4_StStatus->text());
  EXPECT_FALSE(window->PgCDFail->ui.PG6_StLastError->text().isEmpty());
}

TEST_F(CopyPagesTest, TheSpeedListsSetTheirFactorsAndFollowAdaptSpeed) {
  auto window = WindowOnCopyPage(Drive("{}"), false);
  Ui::PG_CDCopy& page = window->PgCDCopy->ui;
  TCdDrive& engine = window->Engine();
  EXPECT_FALSE(page.PG4_MinSpeed->isEnabled()) << "adapt speed is off";
  page.PG4_VarSpeed->click();
  ASSERT_TRUE(page.PG4_MinSpeed->isEnabled());
  struct Case {
    TComboBox* list;
    int index;
    int max;  // expected factors after the choice
    int min;
  };
  const Case cases[] = {
      {page.PG4_MaxSpeed, 1, 72, -1},
      {page.PG4_MaxSpeed, 0, 255, -1},
      {page.PG4_MinSpeed, 3, -1, 40},
      {page.PG4_MinSpeed, 10, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list->itemText(c.index).toStdString());
    c.list->setCurrentIndex(c.index);
    emit c.list->activated(c.index);
    if (c.max >= 0) {
      EXPECT_EQ(engine.MaxSpeed(), c.max);
    }
    if (c.min >= 0) {
      EXPECT_EQ(engine.MinSpeed(), c.min);
    }
  }
  // The choice comes back on the next visit.
  page.PG4_MaxSpeed->setCurrentIndex(2);
  emit page.PG4_MaxSpeed->activated(2);
  page.PG4_MaxSpeed->setCurrentIndex(0);
  window->GoToPage(TPage::CDCopy);
  EXPECT_EQ(page.PG4_MaxSpeed->currentIndex(), 2);
  EXPECT_EQ(engine.MaxSpeed(), 58);
}

TEST_F(CopyPagesTest, TheListingIsSavedAsTextIntoAFolderThatDoesNotExist) {
  auto window = WindowOnCopyPage(Drive("{}"), false);
  window->GoToPage(TPage::CDFail);
  const Ui::PG_CDFail& fail = window->PgCDFail->ui;
  ASSERT_GT(fail.PG6_LbTOC->count(), 0);
  const fs::path target = dir_.Path() / "not yet" / "there" / "listing.txt";
  test::OnModal([&target](QWidget& modal) {
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    if (dialog == nullptr || dialog->objectName() != QStringLiteral("PG5_6_SaveTOC")) {
      ADD_FAILURE() << "not the save dialog";
      modal.close();
      return;
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(target.string()));
    AnswerBox(QMessageBox::Ok);               // "saved"
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept checks the name
  });
  fail.PG6_BtSaveTOC->click();
  ASSERT_TRUE(fs::exists(target));
  const std::string text = FileBytes(target);
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(text.substr(from, end - from));
  EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
  ASSERT_EQ(lines.size(), 7U + static_cast<std::size_t>(fail.PG6_LbTOC->count()));
  EXPECT_EQ(lines[1], " ");
  EXPECT_NE(lines[2].find('"' + window->Engine().DiscTitle() + '"'), std::string::npos);
  EXPECT_EQ(lines[5], "----------------");
  for (int i = 0; i < fail.PG6_LbTOC->count(); ++i)
    EXPECT_EQ(lines[7 + static_cast<std::size_t>(i)], fail.PG6_LbTOC->item(i)->text().toStdString());
}

TEST_F(CopyPagesTest, TheTocFileIsNotSavedOverTheJobsImage) {
  auto window = WindowOnCopyPage(Drive(R"({"timing": {"instant": true}})"), false);
  window->PgCDCopy->ui.Pg4_BtRead->click();
  ASSERT_TRUE(test::WaitFor([&] { return EndedOn(*window, TPage::CDSuccess); }, 60s));
  const std::string image = FileBytes(Jobs() / "demo.QSI");
  window->PgCDSuccess->ui.PG5_EdComment->setText(QStringLiteral("shelf 4"));
  struct Case {
    fs::path name;
    bool written;
  };
  const Case cases[] = {{Jobs() / "demo.QSI", false}, {dir_.Path() / "elsewhere" / "copy.QST", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.string());
    QString said;
    test::OnModal([&c, &said](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(QString::fromStdString(c.name.string()));  // not the proposed name
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(c.name.string()));
      // An existing file is first confirmed in the dialog, then refused by the window.
      if (fs::exists(c.name))
        AnswerBox(QMessageBox::Yes, nullptr, [&said] { AnswerBox(QMessageBox::Ok, &said); });
      else
        AnswerBox(QMessageBox::Ok, &said);
      static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept checks the name
    });
    window->PgCDSuccess->ui.PG5_BtSaveQSToc->click();
    EXPECT_EQ(said.contains(QStringLiteral("own image")), !c.written) << said.toStdString();
    if (c.written) {
      EXPECT_TRUE(fs::exists(c.name));
    }
  }
  EXPECT_TRUE(FileBytes(Jobs() / "demo.QSI") == image);
  EXPECT_NE(FileBytes(dir_.Path() / "elsewhere" / "copy.QST").find("shelf 4"), std::string::npos);
}

}  // namespace
}  // namespace ferrolite
