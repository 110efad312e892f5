// Pages 1 and 2 on virtual drives: what the disc monitor finds, the job check on Next and the
// resume page of a partial image.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "codec/ECC.h"
#include "emu/DiscBuilder.h"
#include "shell/FRM_Main.h"
#include "shell/MainTables.h"
#include "shell/PG_CDDrive.h"
#include "shell/PG_OpenJob.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

// Answers every message box with its default button while it lives, keeping the texts.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts.push_back(box->text());
      box->close();
    });
    timer_.start();
  }
  QString All() const { return texts.join(QLatin1Char('\n')); }
  QStringList texts;

 private:
  QTimer timer_;
};

// The title, in ISO 8859-1 as CD-Text carries it, of a disc whose texts hold markup, a control
// character and non-ASCII letters.
const std::string kHostileTitle = "<b>Bold</b>\tCaf\xE9 &amp; ..";
const std::string kHostileTrack = "<i>one</i> & \xE9t\xE9";

test::BackendList HostileTitleDrive(const platform::Platform& platform) {
  emu::VirtualDriveConfig drive = emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt);
  emu::TrackSpec track;
  track.length = 600;
  track.text.title = kHostileTrack;
  emu::CdTextStrings disc;
  disc.title = kHostileTitle;
  drive.medium = emu::DiscBuilder().Text(disc).AddTrack(std::move(track)).Build();
  test::BackendList backends;
  std::vector<emu::VirtualDriveConfig> drives;
  drives.push_back(std::move(drive));
  backends.push_back(emu::MakeVirtualHostAdapter(platform, std::move(drives)));
  return backends;
}

class DrivePagesTest : public test::MainWindowTest {
 protected:
  // The window on page 1 with the monitor's report of the disc shown; jobs go to jobs_.
  std::unique_ptr<TFm_Main> OpenDrivePage(Maker backends = test::DemoDrive) {
    auto window = MakeWindow(std::move(backends));
    window->PH().WriteString(TFm_Main::kLastJobFolderKey, jobs_.Path().string());
    window->show();
    window->GoToPage(TPage::CDDrive);
    // Generous: the virtual drive keeps real spin-up and seek times, and a loaded machine is slow.
    EXPECT_TRUE(test::WaitFor([&] { return window->ui.Bt_Next->isEnabled(); }, std::chrono::seconds(30)))
        << "no disc reported";
    return window;
  }

  // Clicks Next on page 1 and waits for the job check to end.
  static void RunJobCheck(TFm_Main& window) {
    QTest::mouseClick(window.ui.Bt_Next, Qt::LeftButton);
    EXPECT_TRUE(test::WaitFor([&] { return !window.DeviceWorkRunning() && window.ui.Bt_Back->isEnabled(); }));
    QCoreApplication::processEvents();
  }

  static std::int32_t LeadOut(TFm_Main& window) {
    window.Engine().StopMonitor();
    return window.Engine().Toc().LastLeadOutLba();
  }

  test::TempDir jobs_{"ferrolite-jobs"};
};

TEST_F(DrivePagesTest, TheMonitorsReportOfTheDemoDiscFillsTheSummary) {
  auto window = OpenDrivePage();
  const Ui::PG_CDDrive& page = window->PgCDDrive->ui;
  EXPECT_EQ(page.PG3_CBCD->count(), 1);
  EXPECT_FALSE(page.PG3_CBCD->currentText().isEmpty());
  EXPECT_EQ(page.PG3_Volume->text(), QStringLiteral("FERROLITE_DEMO"));
  const std::int64_t bytes = std::int64_t{LeadOut(*window)} * 2352;
  EXPECT_EQ(page.PG3_Size->text().toStdString(), FormatByteSize(bytes));
  EXPECT_EQ(page.PG3_DataCount->text(), QStringLiteral("1"));
  EXPECT_EQ(page.PG3_AudioCount->text(), QStringLiteral("3 + Cd Text"));
  EXPECT_TRUE(page.PG3_AudioCount->toolTip().contains(QStringLiteral("02 - Tone")))
      << page.PG3_AudioCount->toolTip().toStdString();
  EXPECT_EQ(page.PG3_LbReadState->text(), QStringLiteral("Alt. read not required\r\nP-W Sub. not required"));
  EXPECT_TRUE(page.PG3_ExtractSub->isEnabled());
  EXPECT_TRUE(page.PG3_UseReadTricks->isEnabled());
  EXPECT_EQ(page.PG3_QstFile->text().toStdString(), (jobs_.Path() / "FERROLITE_DEMO.QST").string());
  EXPECT_EQ(window->JobFileName, page.PG3_QstFile->text());
}

TEST_F(DrivePagesTest, AnOptionBoxStaysGreyUntilTheMonitorHasReadTheDiscAgain) {
  auto window = OpenDrivePage();
  const Ui::PG_CDDrive& page = window->PgCDDrive->ui;
  page.PG3_ExtractSub->click();
  EXPECT_FALSE(page.PG3_ExtractSub->isEnabled());
  EXPECT_FALSE(window->ui.Bt_Next->isEnabled());
  EXPECT_EQ(page.PG3_Volume->text(), window->Ts().TextAt(45));
  EXPECT_TRUE(window->Engine().ExtractSub());
  ASSERT_TRUE(test::WaitFor([&] { return page.PG3_ExtractSub->isEnabled(); }));
  EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
  EXPECT_TRUE(page.PG3_LbReadState->text().endsWith(QStringLiteral("P-W Sub. supported")))
      << page.PG3_LbReadState->text().toStdString();
}

TEST_F(DrivePagesTest, ATitleWithMarkupAndControlsIsShownLiterallyAndNamesASafeFile) {
  auto window = OpenDrivePage(HostileTitleDrive);
  const Ui::PG_CDDrive& page = window->PgCDDrive->ui;
  const QString title = QString::fromLatin1(kHostileTitle.c_str());
  EXPECT_EQ(page.PG3_Volume->text(), title);
  EXPECT_EQ(page.PG3_Volume->textFormat(), Qt::PlainText);
  EXPECT_EQ(page.PG3_AudioCount->text(), QStringLiteral("1 + Cd Text"));
  const QString hint = page.PG3_AudioCount->toolTip();
  EXPECT_TRUE(hint.contains(QStringLiteral("01 - ") + QString::fromLatin1(kHostileTrack.c_str()).toHtmlEscaped()))
      << hint.toStdString();
  EXPECT_FALSE(hint.contains(QStringLiteral("<i>"))) << hint.toStdString();
  // The tab becomes '_', the markup characters hyphens (the leading one goes), the accented letter
  // stays (as UTF-8).
  EXPECT_EQ(page.PG3_QstFile->text().toStdString(), (jobs_.Path() / "b-Bold--b-_Caf\xC3\xA9 &amp; ...QST").string());
}

test::BackendList TwoDemoDrives(const platform::Platform& platform) {
  test::BackendList backends;
  std::vector<emu::VirtualDriveConfig> drives;
  drives.push_back(emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt));
  drives.push_back(emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt));
  backends.push_back(emu::MakeVirtualHostAdapter(platform, std::move(drives)));
  return backends;
}

TEST_F(DrivePagesTest, WhileTheEngineReadsTheDiscTheDriveAndTheOptionsStayAsTheEngineHasThem) {
  auto window = OpenDrivePage(TwoDemoDrives);
  const Ui::PG_CDDrive& page = window->PgCDDrive->ui;
  ASSERT_EQ(page.PG3_CBCD->count(), 2);
  window->Engine().StopMonitor();
  const std::int64_t before = window->Engine().CurrentDeviceIndex();
  window->Engine().SetBusy(true);
  page.PG3_CBCD->setCurrentIndex(1);
  emit page.PG3_CBCD->activated(1);
  EXPECT_EQ(page.PG3_CBCD->currentIndex(), before);
  EXPECT_EQ(window->Engine().CurrentDeviceIndex(), before);
  for (QCheckBox* box : {page.PG3_ExtractSub, page.PG3_UseReadTricks}) {
    SCOPED_TRACE(box->objectName().toStdString());
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
  }
  EXPECT_FALSE(window->Engine().ExtractSub());
  EXPECT_FALSE(window->Engine().AltReadAllowed());
  window->Engine().SetBusy(false);
  emit page.PG3_CBCD->activated(1);
  EXPECT_EQ(window->Engine().CurrentDeviceIndex(), 1);
  EXPECT_FALSE(window->ui.Bt_Next->isEnabled());
  EXPECT_EQ(page.PG3_Volume->text(), window->Ts().TextAt(45));
}

TEST_F(DrivePagesTest, WithoutAnyDriveThePageSaysSoAndEndsTheProgram) {
  auto window = MakeWindow([](const platform::Platform& platform) {
    test::BackendList backends;
    backends.push_back(emu::MakeVirtualHostAdapter(platform, {}));
    return backends;
  });
  window->show();
  BoxAnswerer boxes;
  window->GoToPage(TPage::CDDrive);
  EXPECT_EQ(boxes.All(), window->Ts().TextAt(48) + QLatin1Char('\n') + window->Ts().TextAt(49));
  EXPECT_EQ(window->ExitCode(), 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Engine().MonitorRunning());
}

TEST_F(DrivePagesTest, AJobWithoutANameTakesTheFirstFreeNumberedName) {
  auto window = OpenDrivePage();
  std::ofstream(jobs_.Path() / "FL3_0000.QST") << "taken";
  std::filesystem::remove(jobs_.Path() / "FL3_0000.QST");
  std::ofstream(jobs_.Path() / "FL3_0000.QSI");  // a sibling does not take the number
  window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString(jobs_.Path().string() + "/"));
  BoxAnswerer boxes;
  RunJobCheck(*window);
  const std::string expected = (jobs_.Path() / "FL3_0000.QST").string();
  EXPECT_EQ(window->PgCDDrive->ui.PG3_QstFile->text().toStdString(), expected);
  EXPECT_EQ(window->JobFileName.toStdString(), expected);
  ASSERT_EQ(boxes.texts.size(), 1) << boxes.All().toStdString();
  EXPECT_TRUE(boxes.texts.front().contains(QString::fromStdString("\"" + expected + "\"")));
  EXPECT_EQ(window->CurrentPage(), TPage::CDCopy);
  EXPECT_EQ(window->StartSector, 0);
}

TEST_F(DrivePagesTest, TheJobCheckNeedsRoomForTheWholeImage) {
  struct Case {
    const char* title;
    std::int64_t imageBytes;  // -1: no image file
    std::int64_t missing;     // bytes below what the image needs
    TPage page;
  };
  const Case cases[] = {
      {"one byte short", -1, 1, TPage::CDDrive},
      {"exactly enough", -1, 0, TPage::CDCopy},
      {"an empty image is a new job", 0, 0, TPage::CDCopy},
      {"the partial image counts as room", 2352 * 200, 0, TPage::OpenJob},
      {"one byte short with a partial image", 2352 * 200, 1, TPage::CDDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto window = OpenDrivePage();
    const std::filesystem::path toc = jobs_.Path() / "room.QST";
    const std::filesystem::path image = jobs_.Path() / "room.QSI";
    std::filesystem::remove(image);
    if (c.imageBytes >= 0)
      std::filesystem::resize_file((std::ofstream(image), image), static_cast<std::uintmax_t>(c.imageBytes));
    window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString(toc.string()));
    const std::int64_t needed = std::int64_t{LeadOut(*window)} * 2352 + 10000;
    const std::int64_t existing = std::max<std::int64_t>(c.imageBytes, 0);
    window->JobFreeSpace = [&](const std::filesystem::path& folder) {
      EXPECT_EQ(folder, jobs_.Path());
      return needed - existing - c.missing;
    };
    window->StartSector = -1;
    BoxAnswerer boxes;
    RunJobCheck(*window);
    EXPECT_EQ(window->CurrentPage(), c.page) << boxes.All().toStdString();
    if (c.missing > 0) {
      ASSERT_EQ(boxes.texts.size(), 1);
      EXPECT_EQ(boxes.texts.front(), window->Ts().TextAt(0) + QStringLiteral("\nYou need additional 1b. free."));
      EXPECT_TRUE(window->ui.Bt_Next->isEnabled());
      EXPECT_TRUE(window->Engine().MonitorRunning());
    } else {
      EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.All().toStdString();
    }
    if (c.page == TPage::CDCopy) {
      EXPECT_EQ(window->StartSector, 0);
    }
    window->Engine().StopMonitor();
  }
}

// An image of `sectors` sectors whose sector 16 holds a primary volume descriptor with `label`.
void WriteImage(const std::filesystem::path& image, std::int64_t sectors, const std::string& label) {
  std::vector<char> bytes(static_cast<std::size_t>(sectors) * kSectorSize, 0);
  const std::size_t descriptor = 16 * kSectorSize + 16;  // after the sync and header of a Mode 1 sector
  const std::string mark =
      "\x01"
      "CD001\x01";
  std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(descriptor));
  std::string system = "  LINUX";
  system.resize(32, ' ');
  std::string volume = label;
  volume.resize(32, ' ');
  std::copy(system.begin(), system.end(), bytes.begin() + static_cast<std::ptrdiff_t>(descriptor + 8));
  std::copy(volume.begin(), volume.end(), bytes.begin() + static_cast<std::ptrdiff_t>(descriptor + 40));
  std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(DrivePagesTest, APartialImageLeadsToTheResumePageWithItsLabelAndSize) {
  struct Case {
    const char* title;
    std::string label;
    QColor colour;
  };
  const Case cases[] = {
      {"the disc's own image", "FERROLITE_DEMO", QColor(0, 255, 0)},
      {"another disc's image", "OTHER_DISC", QColor(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto window = OpenDrivePage();
    const std::int32_t total = LeadOut(*window);
    const std::int32_t track2 = window->Engine().Toc().TrackPregapStart(2);
    const std::int64_t sectors = track2 + 10;
    WriteImage(jobs_.Path() / "resume.QSI", sectors, c.label);
    window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString((jobs_.Path() / "resume.QST").string()));
    BoxAnswerer boxes;
    RunJobCheck(*window);
    ASSERT_EQ(window->CurrentPage(), TPage::OpenJob) << boxes.All().toStdString();
    const Ui::PG_OpenJob& page = window->PgOpenJob->ui;
    EXPECT_EQ(page.PG2_STISOLabel->text().toStdString(), c.label);
    EXPECT_EQ(page.PG2_STIsoSubType->text(), QStringLiteral("LINUX"));
    EXPECT_EQ(page.PG2_StCDLabel->text(), QStringLiteral("FERROLITE_DEMO"));
    EXPECT_EQ(page.PG2_STIsoSize->text().toStdString(),
              FormatText("%.6d (%2.2f%%)", {sectors, static_cast<double>(sectors) * 100.0 / total}));
    EXPECT_EQ(page.PG2_STISOLabel->palette().color(QPalette::Window), c.colour);
    EXPECT_EQ(page.PG2_StCDLabel->palette().color(QPalette::Window), c.colour);
    EXPECT_EQ(page.PG2_StPosition->maximum(), total);
    EXPECT_EQ(page.PG2_StPosition->value(), sectors);
    EXPECT_EQ(window->ImageSectors, sectors);
  }
}

TEST_F(DrivePagesTest, TheResumePageButtonsAndKeysSetThePosition) {
  auto window = OpenDrivePage();
  const std::int32_t total = LeadOut(*window);
  const std::int32_t track2 = window->Engine().Toc().TrackPregapStart(2);
  const std::int64_t sectors = track2 + 10;
  WriteImage(jobs_.Path() / "keys.QSI", sectors, "FERROLITE_DEMO");
  window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString((jobs_.Path() / "keys.QST").string()));
  RunJobCheck(*window);
  ASSERT_EQ(window->CurrentPage(), TPage::OpenJob);
  const Ui::PG_OpenJob& page = window->PgOpenJob->ui;
  QSpinBox* position = page.PG2_StPosition;

  struct Step {
    const char* title;
    std::function<void()> act;
    std::int64_t expected;
  };
  const Step steps[] = {
      {"restart all", [&] { page.PG2_BtCDStart->click(); }, 0},
      {"current file position", [&] { page.PG2_BtCurrent->click(); }, sectors},
      {"beginning of the current track", [&] { page.PG2_BtTrackStart->click(); }, track2},
      {"page up", [&] { QTest::keyClick(position, Qt::Key_PageUp); }, track2 + 150},
      {"page down", [&] { QTest::keyClick(position, Qt::Key_PageDown); }, track2},
      {"page up near the end stops at the end",
       [&] {
         position->setValue(total - 100);
         QTest::keyClick(position, Qt::Key_PageUp);
       },
       total},
      {"page down near the start stops at 0",
       [&] {
         position->setValue(100);
         QTest::keyClick(position, Qt::Key_PageDown);
       },
       0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.title);
    s.act();
    EXPECT_EQ(position->value(), s.expected);
  }

  // The image's TOC file describes the disc in the drive: it may resume there.
  ASSERT_TRUE(window->Engine().Toc().SaveTocFile((jobs_.Path() / "keys.QST").string()));
  position->setValue(1234);
  QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
  EXPECT_EQ(window->CurrentPage(), TPage::CDCopy);
  EXPECT_EQ(window->StartSector, 1234);
}

// A partial image continues only on the disc its TOC file describes; "Restart all" always may.
TEST_F(DrivePagesTest, TheResumePageResumesOnlyOnTheImagesOwnDisc) {
  struct Case {
    const char* title;
    std::function<void(TFm_Main&, const std::filesystem::path&)> tocFile;
    std::int32_t start;
    bool resumes;
  };
  const auto sameDisc = [](TFm_Main& w, const std::filesystem::path& toc) {
    ASSERT_TRUE(w.Engine().Toc().SaveTocFile(toc.string()));
  };
  const auto otherDisc = [&sameDisc](TFm_Main& w, const std::filesystem::path& toc) {
    sameDisc(w, toc);
    TRawToc other;
    ASSERT_TRUE(other.LoadTocFile(toc.string()));
    other.GetTrack(2)->Index[1] += 75;  // the second track starts a second later: another disc
    ASSERT_TRUE(other.SaveTocFile(toc.string()));
  };
  const auto noToc = [](TFm_Main&, const std::filesystem::path&) {};
  const Case cases[] = {
      {"the image's own disc", sameDisc, 1234, true},
      {"another disc", otherDisc, 1234, false},
      {"no TOC file", noToc, 1234, false},
      {"restart all on another disc", otherDisc, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto window = OpenDrivePage();
    LeadOut(*window);
    const std::filesystem::path toc = jobs_.Path() / ("own" + std::to_string(++n) + ".QST");
    WriteImage(std::filesystem::path(toc).replace_extension(".QSI"), window->Engine().Toc().TrackPregapStart(2) + 10,
               "FERROLITE_DEMO");
    window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString(toc.string()));
    RunJobCheck(*window);
    ASSERT_EQ(window->CurrentPage(), TPage::OpenJob);
    c.tocFile(*window, toc);
    window->PgOpenJob->ui.PG2_StPosition->setValue(c.start);
    BoxAnswerer boxes;
    QTest::mouseClick(window->ui.Bt_Next, Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), c.resumes ? TPage::CDCopy : TPage::OpenJob) << boxes.All().toStdString();
    EXPECT_EQ(boxes.texts.isEmpty(), c.resumes) << boxes.All().toStdString();
    if (c.resumes) {
      EXPECT_EQ(window->StartSector, c.start);
    }
  }
}

TEST_F(DrivePagesTest, TheResumePageCaptionsActAsBack) {
  for (const char* caption : {"PG2_LbIsoPosition", "PG2_LbRestartPosition"}) {
    SCOPED_TRACE(caption);
    auto window = OpenDrivePage();
    WriteImage(jobs_.Path() / "back.QSI", 100, "X");
    window->PgCDDrive->ui.PG3_QstFile->setText(QString::fromStdString((jobs_.Path() / "back.QST").string()));
    RunJobCheck(*window);
    ASSERT_EQ(window->CurrentPage(), TPage::OpenJob);
    QTest::mouseClick(window->PgOpenJob->findChild<QLabel*>(QString::fromLatin1(caption)), Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage(), TPage::CDDrive);
    window->Engine().StopMonitor();
  }
}

}  // namespace
}  // namespace ferrolite
