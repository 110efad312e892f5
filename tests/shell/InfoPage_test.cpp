// The CD information page on virtual drives: the capability labels of several drive models, the
// listing and the image size, the tray buttons, and the messages of a drive that is not ready or
// refuses to move its tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowFixture.h"
#include "aspi/SCSITYPES.h"
#include "emu/DemoDisc.h"
#include "emu/DriveProfiles.h"
#include "emu/VirtualDriveFiles.h"
#include "emu/VirtualHostAdapter.h"
#include "shell/FRM_Main.h"
#include "shell/PC_UnlockCD.h"
#include "shell/StdCtrls.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

using namespace std::chrono_literals;
using Maker = std::function<test::BackendList(const platform::Platform&)>;

constexpr std::uint8_t kStartStopUnit = 0x1B;

const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kOlive(128, 128, 0);

// The demo drive as a user's list gives it when nothing else is configured.
emu::VirtualDriveConfig DemoDrive() { return emu::LoadVirtualDrive(emu::kDemoSource, std::nullopt); }

// Refuses START STOP UNIT's tray moves (eject, or load) as a jammed mechanism would, and passes
// everything else to the virtual adapter.
class JammedTray final : public HostAdapterBackend {
 public:
  explicit JammedTray(std::unique_ptr<HostAdapterBackend> inner) : inner_(std::move(inner)) {}

  std::uint8_t AdapterCount() const override { return inner_->AdapterCount(); }
  std::uint8_t Send(std::uint8_t adapter, SrbExec& srb) override {
    const bool trayMove = srb.CdbLength() >= 6 && srb.Cdb()[0] == kStartStopUnit && (srb.Cdb()[4] & 0x02) != 0;
    if (!trayMove) return inner_->Send(adapter, srb);
    const auto sense = srb.Sense();
    std::fill(sense.begin(), sense.end(), std::uint8_t{0});
    sense[0] = 0x70;
    sense[2] = 0x04;  // HARDWARE ERROR
    sense[7] = 10;
    sense[12] = 0x53;  // media load or eject failed
    srb.SetTargetStatus(STATUS_CHKCOND);
    srb.SetStatus(SS_ERR);
    if ((srb.Flags() & SRB_EVENT_NOTIFY) != 0 && srb.CompletionEvent() != nullptr) srb.CompletionEvent()->Set();
    return SS_ERR;
  }
  std::uint8_t Send(std::uint8_t adapter, SrbAbort& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbHaInquiry& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbGetDevType& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbTimeouts& srb) override { return inner_->Send(adapter, srb); }
  std::uint8_t Send(std::uint8_t adapter, SrbReset& srb) override { return inner_->Send(adapter, srb); }
  std::optional<UnitPlace> LocateUnit(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) const override {
    return inner_->LocateUnit(adapter, target, lun);
  }

 private:
  std::unique_ptr<HostAdapterBackend> inner_;
};

Maker DriveOf(emu::VirtualDriveConfig config, bool jammedTray = false) {
  return [config, jammedTray](const platform::Platform& platform) {
    test::BackendList backends;
    auto adapter = emu::MakeVirtualHostAdapter(platform, {config});
    if (jammedTray)
      backends.push_back(std::make_unique<JammedTray>(std::move(adapter)));
    else
      backends.push_back(std::move(adapter));
    return backends;
  };
}

// Every message box the window opens while this lives: its texts are kept and the box closed.
class MessageLog {
 public:
  MessageLog() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      QString shown;
      for (const QLabel* label : modal->findChildren<QLabel*>())
        if (!label->text().isEmpty()) shown += label->text();
      texts.push_back(shown);
      modal->close();
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QTimer timer_;
};

class InfoPageTest : public test::MainWindowTest {
 protected:
  std::unique_ptr<TFm_Main> OpenPage(Maker drives) {
    auto window = MakeWindow(std::move(drives));
    window->show();
    window->GoToPage(TPage::UnlockCD);
    return window;
  }
  static Ui::PC_UnlockCD& Page(TFm_Main& window) { return window.PgUnlockCD->ui; }
  // The user's choice of the first drive; the selection is device work too.
  static void ChooseFirstDrive(TFm_Main& window) {
    Page(window).PG7_CbUnloadCD->setCurrentIndex(0);
    ASSERT_TRUE(test::WaitFor([&] { return !window.DeviceWorkRunning(); }, 30s));
  }
  static void Press(TFm_Main& window, QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::WaitFor([&] { return !window.DeviceWorkRunning(); }, 60s));
  }
  static QColor Colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }
};

TEST_F(InfoPageTest, ReadTheTocShowsWhatTheDriveModelCanReadAndTheListing) {
  struct Case {
    const char* name;
    std::function<emu::VirtualDriveConfig()> drive;
    int audioItem;
    QColor audioColour;
  };
  const auto disc = emu::MakeDemoDisc();
  const std::vector<Case> cases = {
      {"an MMC drive that reads audio accurately", DemoDrive, 28, kGreen},
      {"an MMC drive without accurate audio",
       [] {
         emu::VirtualDriveConfig c = DemoDrive();
         c.cddaCapabilities = static_cast<std::uint8_t>(c.cddaCapabilities & ~emu::kCapCddaAccurate);
         return c;
       },
       29, kOlive},
      {"a SCSI-2 drive (no capabilities page)",
       [&disc] {
         emu::VirtualDriveConfig c = *emu::PresetDrive("scsi2");
         c.medium = disc;
         return c;
       },
       30, kGreen},
      {"a drive that cannot read the audio tracks",
       [&disc] {
         emu::VirtualDriveConfig c = DemoDrive();
         c.timing.instant = true;
         emu::SectorFault unreadable;
         unreadable.first = disc->tracks[1].PregapStart();
         unreadable.last = disc->tracks.back().end - 1;
         c.faults.sectors.push_back(unreadable);
         return c;
       },
       27, kRed},
  };
  const std::int64_t imageBytes = std::int64_t{disc->sessions.back().leadOutStart} * 2352;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = OpenPage(DriveOf(c.drive()));
    Ui::PC_UnlockCD& page = Page(*window);
    ASSERT_EQ(page.PG7_CbUnloadCD->count(), 1);
    // The unit's line as the command line's drive list shows it.
    EXPECT_EQ(page.PG7_CbUnloadCD->itemText(0), QString::fromStdString(window->Engine().DeviceList()[0].Text));
    EXPECT_FALSE(window->ui.Bt_Next->isEnabled());
    EXPECT_TRUE(window->ui.Bt_Back->isEnabled());
    ChooseFirstDrive(*window);
    const MessageLog messages;
    Press(*window, page.PG7_BtReadToc);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(u'|').toStdString();
    EXPECT_EQ(page.PG7_StDataCapable->text(), window->Ts().TextAt(25));
    EXPECT_EQ(Colour(page.PG7_StDataCapable), kGreen);
    EXPECT_EQ(page.PG7_StAudioCapable->text(), window->Ts().TextAt(c.audioItem));
    EXPECT_EQ(Colour(page.PG7_StAudioCapable), c.audioColour);
    const QStringList listing = page.PG7_LbTOC->Items();
    ASSERT_FALSE(listing.isEmpty());
    EXPECT_TRUE(listing.front().startsWith(QStringLiteral("1 session(s) - 4 track(s) ( 1 data, 3 audio)")))
        << listing.front().toStdString();
    EXPECT_EQ(page.PG7_STSize->text(), window->Ts().TextAt(32) + QString::fromStdString(FormatByteSize(imageBytes)));
  }
}

TEST_F(InfoPageTest, EjectThenLoadMovesTheTrayAndTheTocIsReadOnlyWithTheDiscIn) {
  auto window = OpenPage(DriveOf(DemoDrive()));
  Ui::PC_UnlockCD& page = Page(*window);
  const MessageLog messages;
  // With no drive chosen the buttons do nothing.
  QTest::mouseClick(page.PG7_BtReadToc, Qt::LeftButton);
  EXPECT_FALSE(window->DeviceWorkRunning());
  ChooseFirstDrive(*window);

  Press(*window, page.PG7_BtEject);
  EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(u'|').toStdString();
  Press(*window, page.PG7_BtReadToc);
  ASSERT_TRUE(test::WaitFor([&] { return !messages.texts.isEmpty(); }));
  EXPECT_EQ(messages.texts, QStringList{window->Ts().TextAt(23)}) << "the tray is open";
  EXPECT_TRUE(page.PG7_StDataCapable->text().isEmpty());
  EXPECT_EQ(page.PG7_LbTOC->count(), 0);

  Press(*window, page.PG7_BtLoad);
  Press(*window, page.PG7_BtReadToc);
  EXPECT_EQ(messages.texts.size(), 1) << messages.texts.join(u'|').toStdString();
  EXPECT_EQ(page.PG7_StDataCapable->text(), window->Ts().TextAt(25));
  EXPECT_GT(page.PG7_LbTOC->count(), 4);
  EXPECT_TRUE(window->ui.Bt_Back->isEnabled()) << "the work gave the buttons back";
  EXPECT_TRUE(page.PG7_BtReadToc->isEnabled());

  // A disc changed through the tray is read anew by the next reader (page 1's disc monitor).
  window->Engine().SetTocDirty(false);  // as the monitor leaves it once it has read the disc
  Press(*window, page.PG7_BtEject);
  EXPECT_TRUE(window->Engine().TocDirty());
}

TEST_F(InfoPageTest, ADriveThatCannotDoItSaysSoAndChangesNothingElse) {
  struct Case {
    const char* name;
    bool discIn;
    bool jammed;
    QPushButton* Ui::PC_UnlockCD::*button;
    int item;
  };
  const std::vector<Case> cases = {
      {"Read the CD TOC on an empty drive", false, false, &Ui::PC_UnlockCD::PG7_BtReadToc, 23},
      {"eject refused", true, true, &Ui::PC_UnlockCD::PG7_BtEject, 21},
      {"load refused on an empty drive", false, true, &Ui::PC_UnlockCD::PG7_BtLoad, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::VirtualDriveConfig drive = DemoDrive();
    if (!c.discIn) drive.medium = nullptr;
    auto window = OpenPage(DriveOf(drive, c.jammed));
    Ui::PC_UnlockCD& page = Page(*window);
    ChooseFirstDrive(*window);
    const MessageLog messages;
    Press(*window, page.*c.button);
    ASSERT_TRUE(test::WaitFor([&] { return !messages.texts.isEmpty(); }));
    EXPECT_EQ(messages.texts, QStringList{window->Ts().TextAt(c.item)});
    EXPECT_TRUE(page.PG7_StAudioCapable->text().isEmpty());
    EXPECT_TRUE(page.PG7_STSize->text().isEmpty());
    EXPECT_EQ(page.PG7_LbTOC->count(), 0);
    EXPECT_TRUE(window->PgUnlockCD->isEnabled());
  }
}

TEST_F(InfoPageTest, TheChosenDriveIsRememberedForTheNextVisit) {
  {
    auto window = OpenPage(DriveOf(DemoDrive()));
    EXPECT_EQ(Page(*window).PG7_CbUnloadCD->currentIndex(), -1) << "no drive chosen yet";
    ChooseFirstDrive(*window);
  }
  auto window = OpenPage(DriveOf(DemoDrive()));
  EXPECT_EQ(Page(*window).PG7_CbUnloadCD->currentIndex(), 0);
}

}  // namespace
}  // namespace ferrolite
