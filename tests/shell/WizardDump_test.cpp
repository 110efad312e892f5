// Whole dumps driven through the wizard's pages as a user does them, from the first page to the
// result, with the job's files compared with those of a command-line dump of the same drive: the
// demo disc, a disc with faults under each method (the method question answered in the window),
// and a run cancelled on the copy page, then resumed or restarted from the resume page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "DumpCompare.h"
#include "MainWindowFixture.h"
#include "codec/ECC.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"
#include "shell/PG_CDFail.h"
#include "shell/PG_CDSuccess.h"
#include "shell/PG_First.h"
#include "shell/PG_OpenJob.h"
#include "shell/StdCtrls.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kNibble = 0;  // the methods' places on the copy page, as the engine numbers them
constexpr int kGaps = 1;
constexpr const char* kMethodWords[] = {"nibble", "gaps"};

// Watches every message box while it lives: the method question gets `answer`; any other box, or
// a question nobody expected, fails the test and is closed.
class BoxWatch {
 public:
  explicit BoxWatch(std::optional<QMessageBox::StandardButton> answer) : answer_(answer) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      const bool question = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) &&
                            box->text().contains(QStringLiteral("extraction method may be inappropriate"));
      asked.push_back(box->text());
      if (question && answer_) {
        box->button(*answer_)->click();
        return;
      }
      ADD_FAILURE() << "a box nobody expected: " << box->text().toStdString();
      box->close();
    });
    timer_.start();
  }
  QStringList asked;

 private:
  std::optional<QMessageBox::StandardButton> answer_;
  QTimer timer_;
};

class WizardDumpTest : public test::MainWindowTest {
 protected:
  // The folder of the case that runs; the wizard's and the command line's jobs lie in sibling
  // folders with names of one length (the TOC file holds their paths).
  fs::path Root() const { return dir_.Path() / case_; }
  fs::path Gui() const { return Root() / "gui"; }
  fs::path Cli() const { return Root() / "cli"; }

  // The drive both front ends use: `source` behind a sidecar with `sidecar`'s text, in Cli().
  Maker Drive(const std::string& source, const std::string& sidecar) {
    fs::create_directories(Cli());
    std::ofstream(Cli() / "drive.json") << sidecar;
    source_ = source;
    const fs::path sheet = Cli() / source;
    return test::VirtualDrive(source == emu::kDemoSource ? source : sheet.string(), Cli() / "drive.json");
  }

  // A CUE disc of one Mode 1 track, each sector's bytes its own.
  void WriteCueDisc(std::int64_t sectors) {
    fs::create_directories(Cli());
    std::string data(static_cast<std::size_t>(sectors) * 2048, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i / 2048 * 7 + i) & 0xFF);
    std::ofstream(Cli() / "disc.bin", std::ios::binary) << data;
    std::ofstream(Cli() / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
  }

  // A new window (a new start of the program) on page 1 once the monitor has found the disc.
  std::unique_ptr<TFm_Main> OpenDrivePage(const Maker& drive) {
    auto window = MakeWindow(drive);
    window->PH().WriteString(TFm_Main::kLastJobFolderKey, Gui().string());
    window->show();
    EXPECT_EQ(window->CurrentPage(), TPage::First);
    window->PgFirst->ui.PG1_RGChoice->findChildren<QRadioButton*>().front()->click();  // dump a CD
    QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), TPage::CDDrive);
    EXPECT_TRUE(test::WaitFor([&] { return window->ui.Bt_Next->isEnabled(); }, 30s)) << "no disc reported";
    return window;
  }

  // Ticks or clears an option of page 1 as the command line's options say; a changed box waits
  // for the monitor to read the disc again.
  static void SetOption(TFm_Main& window, QCheckBox* box, bool on) {
    if (box->isChecked() != on) box->click();
    EXPECT_TRUE(test::WaitFor([&] { return box->isEnabled() && window.ui.Bt_Next->isEnabled(); }, 30s));
  }

  // Page 1's Next: the job check, up to the page it leads to.
  static void RunJobCheck(TFm_Main& window) {
    QTest::mouseClick(window.ui.Bt_Next, Qt::LeftButton);
    EXPECT_TRUE(
        test::WaitFor([&] { return window.CurrentPage() != TPage::CDDrive && !window.DeviceWorkRunning(); }, 30s));
  }

  // Page 3 with `method` and no speed adaptation (as the command line by default): Read, up to
  // the result page.
  static void Read(TFm_Main& window, int method) {
    Ui::PG_CDCopy& page = window.PgCDCopy->ui;
    ASSERT_EQ(window.CurrentPage(), TPage::CDCopy);
    page.PG4_RGMethod->findChildren<QRadioButton*>().at(method)->click();
    if (page.PG4_VarSpeed->isChecked()) page.PG4_VarSpeed->click();
    ASSERT_TRUE(page.Pg4_BtRead->isEnabled());
    QTest::mouseClick(page.Pg4_BtRead, Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return Ended(window); }, 60s));
  }

  static bool Ended(const TFm_Main& window) {
    return (window.CurrentPage() == TPage::CDSuccess || window.CurrentPage() == TPage::CDFail) && !window.CopyRunning();
  }

  // The command line's dump of the same drive into Cli(), with the wizard's options of these
  // tests (sub-channel and CUE sheet on).
  test::CliResult CliDump(const std::string& job, int method, std::vector<std::string> more = {}) const {
    std::vector<std::string> args{
        "dump", "--virtual", source_ + ",drive.json", "--sub", "--cue", "--method", kMethodWords[method], "--out", job};
    args.insert(args.end(), more.begin(), more.end());
    return test::RunCli(args, {Cli(), std::nullopt, {}, false});
  }

  // The job's files the command line wrote, by the name of its TOC file.
  std::vector<std::string> CliFiles(const std::string& job) const {
    std::vector<std::string> names;
    for (const char* extension : {".QST", ".QSI", ".QSS", ".CUE"}) {
      const std::string name = fs::path(job).replace_extension(extension).string();
      EXPECT_EQ(fs::exists(Gui() / name), fs::exists(Cli() / name)) << name;
      if (fs::exists(Cli() / name)) names.push_back(name);
    }
    return names;
  }

  test::TempDir dir_{"ferrolite-wizard"};
  std::string case_ = "job";
  std::string source_;
};

TEST_F(WizardDumpTest, TheDemoDiscDumpedThroughThePagesEqualsTheCommandLinesDump) {
  auto window = OpenDrivePage(Drive(emu::kDemoSource, R"({"timing": {"instant": true}})"));
  Ui::PG_CDDrive& drive = window->PgCDDrive->ui;
  EXPECT_EQ(drive.PG3_Volume->text(), QStringLiteral("FERROLITE_DEMO"));
  EXPECT_EQ(drive.PG3_DataCount->text(), QStringLiteral("1"));
  EXPECT_FALSE(drive.PG3_Size->text().isEmpty());
  SetOption(*window, drive.PG3_UseReadTricks, false);
  SetOption(*window, drive.PG3_ExtractSub, true);
  if (!drive.PG3_WriteCue->isChecked()) drive.PG3_WriteCue->click();
  EXPECT_EQ(drive.PG3_QstFile->text().toStdString(), (Gui() / "FERROLITE_DEMO.QST").string());

  BoxWatch boxes(std::nullopt);
  RunJobCheck(*window);
  Read(*window, kNibble);
  ASSERT_EQ(window->CurrentPage(), TPage::CDSuccess) << window->StatusLine.toStdString();
  EXPECT_EQ(window->PgCDSuccess->ui.PG5_StCDLabel->text(), QStringLiteral("FERROLITE_DEMO"));

  const test::CliResult cli = CliDump("FERROLITE_DEMO.QST", kNibble);
  ASSERT_EQ(cli.exitCode, 4) << cli.out << cli.err;  // complete but for the sectors no drive reads
  const std::vector<std::string> files = CliFiles("FERROLITE_DEMO.QST");
  EXPECT_EQ(files.size(), 4U);
  test::ExpectSameJobFiles(Gui(), Cli(), files);
}

TEST_F(WizardDumpTest, ADiscWithFaultsDumpsAsTheCommandLineDumpsItUnderEachMethod) {
  constexpr std::int64_t kSectors = 2500;
  // An unreadable stretch where the engine asks about the method, and a slow one further on.
  constexpr const char* kFaults = R"({"timing": {"instant": true}, "faults": [
      {"kind": "unreadable", "first": 810, "last": 899},
      {"kind": "slow", "first": 1500, "last": 1529, "ms": 3}]})";
  struct Case {
    const char* title;
    int method;
    std::optional<QMessageBox::StandardButton> answer;  // to the method question; none: not asked
    const char* cliAnswer;
    TPage page;
    int methodAfter;  // the method the page shows at the end
  };
  const Case cases[] = {
      {"nibble", kNibble, std::nullopt, nullptr, TPage::CDSuccess, kNibble},
      {"gaps, keep the method", kGaps, QMessageBox::Yes, "yes", TPage::CDSuccess, kGaps},
      {"gaps, switch to nibble", kGaps, QMessageBox::No, "no", TPage::CDSuccess, kNibble},
      {"gaps, cancel", kGaps, QMessageBox::Cancel, "cancel", TPage::CDFail, kGaps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    case_ = c.title;
    WriteCueDisc(kSectors);
    auto window = OpenDrivePage(Drive("disc.cue", kFaults));
    Ui::PG_CDDrive& drive = window->PgCDDrive->ui;
    SetOption(*window, drive.PG3_UseReadTricks, false);
    SetOption(*window, drive.PG3_ExtractSub, true);
    if (!drive.PG3_WriteCue->isChecked()) drive.PG3_WriteCue->click();
    drive.PG3_QstFile->clear();
    QTest::keyClicks(drive.PG3_QstFile, QString::fromStdString((Gui() / "faults.QST").string()));
    {
      BoxWatch boxes(c.answer);
      RunJobCheck(*window);
      Read(*window, c.method);
      EXPECT_EQ(boxes.asked.size(), c.answer ? 1U : 0U) << boxes.asked.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_EQ(window->CurrentPage(), c.page) << window->StatusLine.toStdString();
    EXPECT_EQ(window->PgCDCopy->ui.PG4_RGMethod->ItemIndex(), c.methodAfter);
    if (c.page == TPage::CDFail) {
      EXPECT_EQ(window->PgCDFail->ui.PG6_StLastError->text(), window->StatusLine);
    }

    const std::string job = "faults.QST";
    std::vector<std::string> answer;
    if (c.cliAnswer != nullptr) answer = {"--answer", c.cliAnswer};
    const test::CliResult cli = CliDump(job, c.method, answer);
    ASSERT_EQ(cli.exitCode, c.page == TPage::CDSuccess ? 4 : 1) << cli.out << cli.err;
    if (c.page == TPage::CDFail) {
      // The reason names the sector the command line would resume at.
      const std::size_t at = cli.out.find("\nResume sector: ");
      ASSERT_NE(at, std::string::npos) << cli.out;
      const std::string sector = FormatText("%.6d", {std::int64_t{std::stol(cli.out.substr(at + 16))}});
      EXPECT_TRUE(window->StatusLine.endsWith(QString::fromStdString(sector))) << window->StatusLine.toStdString();
    }
    test::ExpectSameJobFiles(Gui(), Cli(), CliFiles(job));
  }
}

// A run stopped with Cancel on the copy page where the drive is slow to read the chosen sector;
// the next start of the program continues it from page 2 (in a data track and in an audio track),
// or starts it anew.
TEST_F(WizardDumpTest, ACancelledRunResumesOrRestartsFromTheResumePage) {
  struct Case {
    const char* title;
    std::int32_t stop;
    std::uintmax_t subBehind;  // records the sub-channel file lacks, as a crash between the two writes leaves it
    bool restart;              // then the finished image, made foreign, is started anew
  };
  const Case cases[] = {
      {"in the data track, the sub-channel file behind", 400, 10, false},
      {"in an audio track", 1000, 0, true},
  };
  const std::string job = "FERROLITE_DEMO";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    case_ = c.title;
    const test::TempConfigDir settings;  // each case a user of its own: the job of the last case is not proposed
    const Maker demo = Drive(emu::kDemoSource, FormatText(R"({"timing": {"instant": true}, "faults": [
        {"kind": "slow", "lba": %d, "ms": 1000}]})",
                                                          {std::int64_t{c.stop}}));
    const test::CliResult cli = CliDump(job + ".QST", kNibble);
    ASSERT_EQ(cli.exitCode, 4) << cli.out << cli.err;
    {
      auto window = OpenDrivePage(demo);
      Ui::PG_CDDrive& drive = window->PgCDDrive->ui;
      SetOption(*window, drive.PG3_UseReadTricks, false);
      SetOption(*window, drive.PG3_ExtractSub, true);
      if (!drive.PG3_WriteCue->isChecked()) drive.PG3_WriteCue->click();
      RunJobCheck(*window);
      ASSERT_EQ(window->CurrentPage(), TPage::CDCopy);
      Ui::PG_CDCopy& page = window->PgCDCopy->ui;
      page.PG4_RGMethod->findChildren<QRadioButton*>().at(kNibble)->click();
      if (page.PG4_VarSpeed->isChecked()) page.PG4_VarSpeed->click();
      QTest::mouseClick(page.Pg4_BtRead, Qt::LeftButton);
      ASSERT_TRUE(test::WaitFor([&] { return window->Engine().Position() > c.stop - TCdDrive::kChunkSectors; }));
      ASSERT_TRUE(window->CopyRunning());
      QTest::mouseClick(page.PG4_BtCancel, Qt::LeftButton);
      ASSERT_TRUE(test::WaitFor([&] { return Ended(*window); }));
      ASSERT_EQ(window->CurrentPage(), TPage::CDFail);
      EXPECT_FALSE(window->PgCDFail->ui.PG6_StLastError->text().isEmpty());
    }
    const fs::path image = Gui() / (job + ".QSI");
    const fs::path sub = Gui() / (job + ".QSS");
    fs::resize_file(sub, fs::file_size(sub) - c.subBehind * 96);
    // What the files hold, as far as both go: where the run goes on.
    const std::int64_t held =
        static_cast<std::int64_t>(std::min(fs::file_size(image) / kSectorSize, fs::file_size(sub) / 96));
    EXPECT_LE(std::abs(held - c.stop), 2 * TCdDrive::kChunkSectors) << held << ": not where the run was cancelled";

    for (const bool restart : {false, true}) {
      if (restart && !c.restart) break;
      SCOPED_TRACE(restart ? "restart" : "current position");
      if (restart) {
        // What the restart replaces: image and sub-channel files longer than the disc's, of other
        // bytes.
        const std::size_t longer = static_cast<std::size_t>(fs::file_size(image) / kSectorSize) + 100;
        std::ofstream(image, std::ios::binary) << std::string(longer * kSectorSize, 'Z');
        std::ofstream(sub, std::ios::binary) << std::string(longer * 96, 'Z');
      }
      auto window = OpenDrivePage(demo);
      Ui::PG_CDDrive& drive = window->PgCDDrive->ui;
      // The options and the job come back as they were.
      EXPECT_TRUE(drive.PG3_ExtractSub->isChecked());
      EXPECT_TRUE(drive.PG3_WriteCue->isChecked());
      EXPECT_EQ(drive.PG3_QstFile->text().toStdString(), (Gui() / (job + ".QST")).string());
      const std::int64_t sectors = static_cast<std::int64_t>(fs::file_size(image) / kSectorSize);
      RunJobCheck(*window);
      ASSERT_EQ(window->CurrentPage(), TPage::OpenJob);
      const Ui::PG_OpenJob& open = window->PgOpenJob->ui;
      EXPECT_TRUE(open.PG2_STIsoSize->text().startsWith(QString::fromStdString(FormatText("%.6d (", {sectors}))))
          << open.PG2_STIsoSize->text().toStdString();
      EXPECT_EQ(open.PG2_StCDLabel->text(), QStringLiteral("FERROLITE_DEMO"));
      std::int64_t start = 0;
      if (!restart) {
        // The partial image of this disc, proposed to go on where it ends.
        EXPECT_EQ(open.PG2_STISOLabel->text(), QStringLiteral("FERROLITE_DEMO"));
        EXPECT_EQ(open.PG2_StPosition->value(), held);
        open.PG2_BtCDStart->click();  // the other way first: the button must bring the position back
        open.PG2_BtCurrent->click();
        start = held;
      } else {
        EXPECT_NE(open.PG2_STISOLabel->text(), QStringLiteral("FERROLITE_DEMO"));
        open.PG2_BtCDStart->click();
      }
      EXPECT_EQ(open.PG2_StPosition->value(), start);
      QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
      ASSERT_EQ(window->CurrentPage(), TPage::CDCopy);
      EXPECT_EQ(window->StartSector, start);
      EXPECT_EQ(window->PgCDCopy->ui.PG4_PBProgress->value(), start);
      Read(*window, kNibble);
      ASSERT_EQ(window->CurrentPage(), TPage::CDSuccess) << window->StatusLine.toStdString();
      EXPECT_EQ(window->Engine().StartLba(), start);
      test::ExpectSameJobFiles(Gui(), Cli(), CliFiles(job + ".QST"));
    }
  }
}

}  // namespace
}  // namespace ferrolite
