// Page 3: the copy run. Its settings, Read with the drive lock, Cancel with the engine's
// escalation, the statistics timer and the engine's notifications while the run goes on.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>

#include "shell/C_ParamHolder_Widgets.h"
#include "shell/CopyTexts.h"
#include "shell/FRM_Main.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDDrive.h"
#include "shell/StdCtrls.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

// Texts of the copy and result pages that the window's tables do not have; translated with the
// page (a component named PG4_Texts).
enum class TCopyText : int { SpeedNotSettable, StartRefused, ListingHeader, ListingLabel, ListingTracks, OwnJobFile };
const QStringList kCopyTexts = {
    "cannot be set",                                                                     // SpeedNotSettable
    "The copy could not be started: another job is using the drive. Please try again.",  // StartRefused
    "CD TOC file created by %s on %s",                                                   // ListingHeader
    "CD label:   ",                                                                      // ListingLabel
    "Tracks on the CD:  ",                                                               // ListingTracks
    "This is the job's own image or sub-channel file: please choose another name.",      // OwnJobFile
};

constexpr int kTsIdle = 2;
constexpr int kTsNotStarted = 3;
constexpr int kTsNoDestination = 17;
constexpr int kTsElapsed = 18;
constexpr int kTsRemaining = 19;
constexpr int kTsBadSectors = 20;
constexpr int kTsEngineStarted = 34;
constexpr int kTsChooseMethod = 35;
constexpr int kTsLockFailed = 55;  // 55, 56 and 57 make the lock question
constexpr int kStatsIntervalMs = 1000;

// The status hook of the copy page, before the one that was there (a page that listens to the
// engine's statuses keeps hearing them). A type of its own, so that a second Read does not wrap it
// again.
struct TCopyStatusHook {
  TMsgPump* Pump;
  std::function<void(TDeviceType&, const std::string&)> Before;
  void operator()(TDeviceType& device, const std::string& text) const {
    if (Before) Before(device, text);
    Pump->Post(TPumpCode::Status, 0, QString::fromStdString(text));
  }
};

}  // namespace

QString TFm_Main::CopyText(int item) const { return FCopyTexts->TextAt(item); }

void TFm_Main::ConnectCopyPages() {
  FCopyTexts = new TTextStorage(PgCDCopy, kCopyTexts);
  FCopyTexts->setObjectName(QStringLiteral("PG4_Texts"));
  FStatsTimer = new QTimer(this);
  FStatsTimer->setObjectName(QStringLiteral("Pg4_TmStats"));
  FStatsTimer->setInterval(kStatsIntervalMs);
  connect(FStatsTimer, &QTimer::timeout, this, [this] { Pg4_TmStatsTimer(); });

  Ui::PG_CDCopy& page = PgCDCopy->ui;
  OnPageShow(TPage::CDCopy, [this] { PG_CDCopyShow(); });
  connect(page.PG4_RGMethod, &TRadioGroup::ItemIndexChanged, this, [this](int) { PG4_RGMethodClick(); });
  connect(page.PG4_VarSpeed, &QCheckBox::clicked, this, [this] { PG4_VarSpeedClick(); });
  for (TComboBox* list : {page.PG4_MinSpeed, page.PG4_MaxSpeed})
    connect(list, &QComboBox::activated, this, [this, list] { PG4_MinSpeedChange(list); });
  connect(page.Pg4_BtRead, &QPushButton::clicked, this, [this] { Pg4_BtReadClick(); });
  connect(page.PG4_BtCancel, &QPushButton::clicked, this, [this] { PG4_BtCancelClick(); });

  FPump->Register(TPumpCode::MethodChange,
                  [this](const TPumpEvent& event) { PgCDCopy->ui.PG4_RGMethod->SetItemIndex(event.Value); });
  FPump->Register(TPumpCode::ExtractionEnd,
                  [this](const TPumpEvent& event) { OnExtractionEndPumped(event.Value == 1); });
  FPump->Register(TPumpCode::Status, [this](const TPumpEvent& event) {
    StatusLine = event.Text;
    PgCDCopy->ui.PG4_StStatus->setText(event.Text);
  });
  FPump->Register(TPumpCode::ReadError, [this](const TPumpEvent& event) {
    PgCDCopy->ui.PG4_StError->setText(
        QString::fromStdString(FormatText(Ts().TextAt(kTsBadSectors).toStdString(), {std::int64_t{event.Value}})));
  });
  FPump->Register(TPumpCode::SpeedChange, [this](const TPumpEvent& event) {
    Ui::PG_CDCopy& copy = PgCDCopy->ui;
    copy.PG4_CurSpeed->setText(SpeedText(event.Value, copy.PG4_MaxSpeed->itemText(0),
                                         CopyText(static_cast<int>(TCopyText::SpeedNotSettable))));
  });
  ConnectResultPages();
}

void TFm_Main::PG_CDCopyShow() {
  Ui::PG_CDCopy& page = PgCDCopy->ui;
  page.PG4_StStatus->setText(Ts().TextAt(kTsIdle));
  page.PG4_StError->setText(Ts().TextAt(kTsNotStarted));
  // The bar ends where the engine's run ends (sector n of the image is LBA n up to the lead-out).
  page.PG4_PBProgress->setRange(0, std::max(1, FEngine->Toc().LastLeadOutLba()));
  page.PG4_PBProgress->setValue(std::clamp(StartSector, 0, page.PG4_PBProgress->maximum()));
  page.PG4_RGMethod->setEnabled(true);
  LoadItemIndex(FPH, page.PG4_RGMethod, 0);
  LoadChecked(FPH, page.PG4_VarSpeed, true);
  page.Pg4_StStats->clear();
  FStatsTimer->stop();
  page.PG4_BtCancel->setEnabled(false);
  page.Pg4_BtRead->setEnabled(page.PG4_RGMethod->ItemIndex() >= 0);
  ui.Bt_Next->setEnabled(false);
  ui.Bt_Back->setEnabled(true);
  LoadItemIndex(FPH, page.PG4_MinSpeed, page.PG4_MinSpeed->count() - 1);
  LoadItemIndex(FPH, page.PG4_MaxSpeed, 0);
  const bool varSpeed = page.PG4_VarSpeed->isChecked();
  page.PG4_MinSpeed->setEnabled(varSpeed);
  page.PG4_MaxSpeed->setEnabled(varSpeed);
  for (TComboBox* list : {page.PG4_MinSpeed, page.PG4_MaxSpeed}) PG4_MinSpeedChange(list);
  ui.Bt_Quit->setEnabled(true);
}

void TFm_Main::PG4_RGMethodClick() {
  Ui::PG_CDCopy& page = PgCDCopy->ui;
  SaveItemIndex(FPH, page.PG4_RGMethod);
  if (!FRunStarted && !CopyRunning()) page.Pg4_BtRead->setEnabled(page.PG4_RGMethod->ItemIndex() >= 0);
}

void TFm_Main::PG4_VarSpeedClick() {
  Ui::PG_CDCopy& page = PgCDCopy->ui;
  SaveChecked(FPH, page.PG4_VarSpeed);
  const bool on = page.PG4_VarSpeed->isChecked();
  page.PG4_MinSpeed->setEnabled(on);
  page.PG4_MaxSpeed->setEnabled(on);
  FEngine->SetVarSpeed(on);
}

void TFm_Main::PG4_MinSpeedChange(QObject* list) {
  auto* combo = qobject_cast<TComboBox*>(list);
  if (combo == nullptr) return;
  SaveItemIndex(FPH, combo);
  const std::uint8_t factor = SpeedFactorOfItem(combo->currentIndex(), combo->currentText());
  if (combo->property("Tag").toInt() == 1)
    FEngine->SetMaxSpeed(factor);
  else
    FEngine->SetMinSpeed(factor);
}

void TFm_Main::SetRunControls(bool running) {
  Ui::PG_CDCopy& page = PgCDCopy->ui;
  page.Pg4_BtRead->setEnabled(!running);
  page.PG4_RGMethod->setEnabled(!running);
  page.PG4_BtCancel->setEnabled(running);
  ui.Bt_Back->setEnabled(!running);
  ui.Bt_Quit->setEnabled(!running);
  ui.Bt_Next->setEnabled(false);
}

void TFm_Main::HookCopyEvents() {
  // These run on the copy thread: they store a value or post a notification, nothing else. The
  // position is only stored: the statistics timer shows it once a second. Hooked once: a thread
  // given up by a forced abort keeps the handlers locked until it has left.
  if (!FCopyHooked) {
    FEngine->OnProgress = [this](TCdDrive&, std::int32_t lba) { LastPosition.store(lba); };
    FEngine->OnExtractionEnd = [this](TCdDrive&, bool success) {
      FPump->Post(TPumpCode::ExtractionEnd, success ? 1 : 0);
    };
    FEngine->OnReadError = [this](TCdDrive&, std::int32_t) { FPump->Post(TPumpCode::ReadError, ++BadSectorCount); };
    FEngine->OnMethodChange = [this](TCdDrive&, std::int32_t method) { FPump->Post(TPumpCode::MethodChange, method); };
    FCopyHooked = true;
  }
  // Another page may have put its own status handler in since: it is kept behind this one.
  if (FEngine->OnStatus.Handler().target<TCopyStatusHook>() == nullptr)
    FEngine->OnStatus = TCopyStatusHook{FPump, FEngine->OnStatus.Handler()};
}

void TFm_Main::Pg4_BtReadClick() {
  if (FRunStarted || CopyRunning()) return;
  Ui::PG_CDCopy& page = PgCDCopy->ui;
  const int method = page.PG4_RGMethod->ItemIndex();
  if (method < 0) {
    Prompt().Ask(Ts().TextAt(kTsChooseMethod).toStdString(), windowTitle().toStdString(),
                 platform::PromptIcon::Information, platform::PromptButtons::Ok);
    return;
  }
  StatsTicks = 0;
  const QString folder = QFileInfo(JobFileName).absolutePath();
  if (JobFileName.isEmpty() || !QDir().mkpath(folder)) {
    Prompt().Ask(Ts().TextAt(kTsNoDestination).toStdString(), windowTitle().toStdString(), platform::PromptIcon::Error,
                 platform::PromptButtons::Ok);
    return;
  }

  // The copy needs the drive to itself: the monitor stops here (page 1 starts it again).
  FEngine->StopMonitor();
  FVolumeLocked = false;
  // A drive without a device node (a virtual one) has nothing to take from the system.
  while (!FEngine->DeviceMap().Node().empty()) {
    if (FEngine->LockVolume()) {
      FVolumeLocked = true;
      break;
    }
    const QString text =
        Ts().TextAt(kTsLockFailed) + "\n" + Ts().TextAt(kTsLockFailed + 1) + "\n" + Ts().TextAt(kTsLockFailed + 2);
    const platform::PromptAnswer answer =
        Prompt().Ask(text.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Information,
                     platform::PromptButtons::OkCancelRetry);
    if (answer == platform::PromptAnswer::Retry) continue;
    if (answer == platform::PromptAnswer::Ok) break;
    return;
  }

  bool hooked = true;
  try {
    HookCopyEvents();
  } catch (const platform::HandlerChangeRefused&) {
    hooked = false;  // a given-up thread has not left yet: refused below like any busy drive
  }
  FEngine->SetVarSpeed(page.PG4_VarSpeed->isChecked());
  BadSectorCount.store(0);
  LastPosition.store(StartSector);
  const auto* writeCue = PgCDDrive->findChild<QCheckBox*>(QStringLiteral("PG3_WriteCue"));
  const bool cue = writeCue != nullptr && writeCue->isChecked();
  if (!hooked ||
      !FEngine->StartExtraction(QDir::toNativeSeparators(JobFileName).toStdString(), StartSector, method, cue)) {
    // Another worker owns the drive: give the drive back and say why nothing happens.
    if (FVolumeLocked) FEngine->UnlockVolume();
    FVolumeLocked = false;
    Prompt().Ask(CopyText(static_cast<int>(TCopyText::StartRefused)).toStdString(), windowTitle().toStdString(),
                 platform::PromptIcon::Warning, platform::PromptButtons::Ok);
    return;
  }
  FRunStarted = true;
  page.PG4_StError->setText(Ts().TextAt(kTsEngineStarted));
  SetRunControls(true);
  FStatsTimer->start();
}

void TFm_Main::PG4_BtCancelClick() {
  // The engine counts the presses: two ask the run to stop, the third asks the user whether to
  // give the copy thread up.
  FEngine->RequestAbort();
}

void TFm_Main::Pg4_TmStatsTimer() {
  QProgressBar* gauge = PgCDCopy->ui.PG4_PBProgress;
  if (CopyRunning()) {
    const TRunFigures figures{StatsTicks, FEngine->ElapsedTime(), FEngine->RemainingTime(), FEngine->AverageSpeed()};
    PgCDCopy->ui.Pg4_StStats->setText(StatsText(figures, Ts().TextAt(kTsElapsed), Ts().TextAt(kTsRemaining)));
    if (const std::int32_t total = FEngine->TotalSectors(); total > 0) gauge->setMaximum(total);
    gauge->setValue(std::clamp(LastPosition.load(), 0, gauge->maximum()));
  } else {
    PgCDCopy->ui.Pg4_StStats->clear();
    gauge->setValue(0);
  }
  ++StatsTicks;
}

void TFm_Main::OnExtractionEndPumped(bool success) {
  if (!FRunStarted) return;
  FRunStarted = false;
  if (FVolumeLocked) FEngine->UnlockVolume();
  FVolumeLocked = false;
  FStatsTimer->stop();
  SetRunControls(false);
  ui.Bt_Back->setEnabled(false);
  ui.Bt_Quit->setEnabled(true);
  if (!success) {
    GoToPage(TPage::CDFail);
    return;
  }
  FSpinDownDue = true;
  GoToPage(TPage::CDSuccess);
  const auto* playSound = findChild<QCheckBox*>(QStringLiteral("PG9_PlaySound"));
  if (playSound != nullptr && playSound->isChecked() && PlayCompletionSound) PlayCompletionSound();
}

}  // namespace ferrolite
