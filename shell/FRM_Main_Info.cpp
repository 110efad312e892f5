// Page 6: a drive's abilities, a disc's table of contents and the tray, without copying. Every
// command to the drive runs as device work (a stuck drive must not freeze the window); what the
// work learns is carried back in a plain record and shown on the interface thread.
#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "device/CdRom_CdROM.h"
#include "disc/U_TocObj.h"
#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Main.h"
#include "shell/PC_UnlockCD.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

enum class TInfoTocState : std::uint8_t { NotReady, Unreadable, Read };

// What Read the CD TOC learned on the worker; read on the interface thread once the work is done.
struct TInfoTocRead {
  TInfoTocState State = TInfoTocState::NotReady;
  bool HasData = false;
  bool HasAudio = false;
  bool AudioReadable = false;
  bool UseMmc = false;
  bool Accurate = false;
  std::vector<std::string> Listing;
  std::int64_t ImageBytes = 0;
};

// Ts items of this page.
constexpr int kTsStuck = 21;
constexpr int kTsCannotLoad = 22;
constexpr int kTsNotReady = 23;
constexpr int kTsUnreadable = 12;
constexpr int kTsImageSize = 32;

// How long the drive may take to say it is ready before Read the CD TOC gives up.
constexpr std::uint32_t kReadyTimeoutMs = 20000;
constexpr std::int64_t kSectorBytes = 2352;

// The capability labels' colours.
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kOlive(128, 128, 0);

struct TCapability {
  int Item;
  QColor Colour;
};

TCapability DataCapability(const TInfoTocRead& toc) {
  return toc.HasData ? TCapability{25, kGreen} : TCapability{26, kBlack};
}

// The first rule that applies decides.
TCapability AudioCapability(const TInfoTocRead& toc) {
  if (!toc.HasAudio) return {31, kBlack};
  if (!toc.AudioReadable) return {27, kRed};
  if (!toc.UseMmc) return {30, kGreen};
  if (toc.Accurate) return {28, kGreen};
  return {29, kOlive};
}

void ShowCapability(QLabel& label, const QString& text, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
  label.setText(text);
}

std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void ShowInfoMessage(TFm_Main& window, int item, platform::PromptIcon icon) {
  window.Prompt().Tell(window.Ts().TextAt(item).toStdString(), window.windowTitle().toStdString(), icon);
}

void ShowTocOutcome(TFm_Main& window, const TInfoTocRead& toc) {
  Ui::PC_UnlockCD& page = window.PgUnlockCD->ui;
  switch (toc.State) {
    case TInfoTocState::NotReady:
      return ShowInfoMessage(window, kTsNotReady, platform::PromptIcon::Warning);
    case TInfoTocState::Unreadable:
      return ShowInfoMessage(window, kTsUnreadable, platform::PromptIcon::Error);
    case TInfoTocState::Read:
      break;
  }
  const TCapability data = DataCapability(toc);
  const TCapability audio = AudioCapability(toc);
  ShowCapability(*page.PG7_StDataCapable, window.Ts().TextAt(data.Item), data.Colour);
  ShowCapability(*page.PG7_StAudioCapable, window.Ts().TextAt(audio.Item), audio.Colour);
  // Listing lines carry CD-Text bytes as the disc holds them: ISO 8859-1, never UTF-8.
  QStringList lines;
  for (const std::string& line : toc.Listing)
    lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  page.PG7_LbTOC->SetItems(lines);
  page.PG7_STSize->setText(window.Ts().TextAt(kTsImageSize) + QString::fromStdString(FormatByteSize(toc.ImageBytes)));
}

void ClearCapabilities(TFm_Main& window) {
  Ui::PC_UnlockCD& page = window.PgUnlockCD->ui;
  for (QLabel* label : {page.PG7_StDataCapable, page.PG7_StAudioCapable, page.PG7_STSize}) label->clear();
}

// A fault of the work itself (the drive's own refusals are told by the page's messages).
void ReportDeviceFailure(TFm_Main& window, const std::exception_ptr& failure) {
  if (!failure) return;
  window.Prompt().Tell(FailureText(failure), window.windowTitle().toStdString(), platform::PromptIcon::Error);
}

}  // namespace

void TFm_Main::ConnectInfoPage() {
  Ui::PC_UnlockCD& page = PgUnlockCD->ui;
  OnPageShow(TPage::UnlockCD, [this] { PC_UnlockCDShow(); });
  connect(page.PG7_CbUnloadCD, &QComboBox::currentIndexChanged, this,
          [this](int index) { PG7_CbUnloadCDChange(index); });
  connect(page.PG7_BtEject, &QPushButton::clicked, this, [this] { PG7_BtEjectClick(); });
  connect(page.PG7_BtLoad, &QPushButton::clicked, this, [this] { PG7_BtLoadClick(); });
  connect(page.PG7_BtReadToc, &QPushButton::clicked, this, [this] { PG7_BtReadTocClick(); });
}

void TFm_Main::PC_UnlockCDShow() {
  Ui::PC_UnlockCD& page = PgUnlockCD->ui;
  ui.Bt_Next->setEnabled(false);
  ClearCapabilities(*this);
  if (page.PG7_CbUnloadCD->count() == 0) {
    // The scan runs once (the engine keeps the list); later shows only copy it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<TDriveLine>* lines = nullptr;
    try {
      lines = &FEngine->DeviceList();
    } catch (...) {
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
    QStringList items;
    for (const TDriveLine& line : *lines) items << QString::fromUtf8(line.Text);
    const QSignalBlocker quiet(page.PG7_CbUnloadCD);
    page.PG7_CbUnloadCD->SetItems(items);
  }
  {
    // The stored choice is shown, not acted on: every button selects the drive it works on.
    const QSignalBlocker quiet(page.PG7_CbUnloadCD);
    LoadItemIndex(FPH, page.PG7_CbUnloadCD, -1);
  }
  ui.Bt_Back->setEnabled(true);
}

void TFm_Main::PG7_CbUnloadCDChange(int index) {
  if (index < 0) return;
  SaveItemIndex(FPH, PgUnlockCD->ui.PG7_CbUnloadCD);
  // Selecting identifies the unit: commands to a drive that may not answer.
  RunDeviceWork([this, index] { FEngine->SelectDevice(index); },
                [this](std::exception_ptr failure) { ReportDeviceFailure(*this, failure); });
}

void TFm_Main::PG7_BtEjectClick() {
  const int index = PgUnlockCD->ui.PG7_CbUnloadCD->currentIndex();
  if (index < 0) return;
  auto ejected = std::make_shared<bool>(false);
  RunDeviceWork(
      [this, index, ejected] {
        FEngine->SelectDevice(index);
        // A drive that holds the disc locked refuses to eject it.
        static_cast<void>(FEngine->LockMedium(0));
        *ejected = FEngine->Eject();
        // Another disc may come back in: the disc monitor must not trust the model it holds.
        FEngine->SetTocDirty(true);
      },
      [this, ejected](std::exception_ptr failure) {
        if (failure) return ReportDeviceFailure(*this, failure);
        if (!*ejected) ShowInfoMessage(*this, kTsStuck, platform::PromptIcon::Error);
      });
}

void TFm_Main::PG7_BtLoadClick() {
  const int index = PgUnlockCD->ui.PG7_CbUnloadCD->currentIndex();
  if (index < 0) return;
  auto loaded = std::make_shared<bool>(false);
  RunDeviceWork(
      [this, index, loaded] {
        FEngine->SelectDevice(index);
        *loaded = FEngine->LoadMedium(false);
        FEngine->SetTocDirty(true);
      },
      [this, loaded](std::exception_ptr failure) {
        if (failure) return ReportDeviceFailure(*this, failure);
        if (!*loaded) ShowInfoMessage(*this, kTsCannotLoad, platform::PromptIcon::Error);
      });
}

void TFm_Main::PG7_BtReadTocClick() {
  const int index = PgUnlockCD->ui.PG7_CbUnloadCD->currentIndex();
  if (index < 0) return;
  ClearCapabilities(*this);
  auto outcome = std::make_shared<TInfoTocRead>();
  RunDeviceWork(
      [this, index, outcome] {
        TCdDrive& drive = *FEngine;
        drive.SelectDevice(index);
        if (!drive.PassThrough().TestUnitReady(drive.HostAdapter(), drive.Target(), drive.Lun(), kReadyTimeoutMs))
          return;
        if (!drive.ReadToc()) {
          outcome->State = TInfoTocState::Unreadable;
          return;
        }
        const TRawToc& toc = drive.Toc();
        outcome->State = TInfoTocState::Read;
        outcome->HasData = toc.HasDataTracks();
        outcome->HasAudio = toc.HasAudioTracks();
        // The probe only matters, and only runs, when there is audio to read.
        outcome->AudioReadable = outcome->HasAudio && drive.ProbeReadMethods();
        outcome->UseMmc = drive.UseMmcCommands();
        outcome->Accurate = drive.AudioAccurate();
        drive.GetTocListing(outcome->Listing);
        outcome->ImageBytes = std::int64_t{toc.TrackEndLba(toc.TrackCount)} * kSectorBytes;
      },
      [this, outcome](std::exception_ptr failure) {
        if (failure) return ReportDeviceFailure(*this, failure);
        ShowTocOutcome(*this, *outcome);
      });
}

}  // namespace ferrolite
