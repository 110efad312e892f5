// Page 1: the drive list, what the disc monitor finds on the disc, the job file name and the copy
// options. The job check on Next is in FRM_Main_Drive_Job.cpp, page 2 in FRM_Main_Drive_Resume.cpp.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <any>

#include "shell/C_ParamHolder_Widgets.h"
#include "shell/FRM_Main.h"
#include "shell/PG_CDDrive.h"
#include "shell/StdCtrls.h"
#include "util/FileNames.h"
#include "util/Various_utils.h"

namespace ferrolite {
namespace {

constexpr std::int32_t kMonitorIntervalMs = 1500;
constexpr int kCdTextMark = 100;
constexpr unsigned kRefusalBeepHz = 100;
constexpr platform::Millis kRefusalBeep{100};
constexpr const char* kDefaultJobName = "DEFAULT.QST";
constexpr const char* kBrowseDefaultName = "Ferrolite.QST";

// Message numbers of Ts used here.
enum TsItem : int {
  kTsNoUnits = 48,
  kTsUnitNeeded = 49,
  kTsCdText = 50,
  kTsSubPW = 51,
  kTsSubUnsupported = 52,
  kTsSubNotRequired = 53,
  kTsDetecting = 54,
  kTsAltSupported = 58,
  kTsAltUnsupported = 59,
  kTsAltNotRequired = 60,
  kTsSubPQ = 61,
  kTsWaitForDisc = 45,
};

// Texts the engine reads from discs are ISO 8859-1 bytes; the engine's own messages are ours (UTF-8).
QString DiscText(const std::string& bytes) { return QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size())); }

// The second line of the read state: what the sub-channel extraction will get.
int SubchannelState(const TDiscReport& report, bool extractSub) {
  if (!extractSub) return kTsSubNotRequired;
  const bool audio = report.AudioTracks % kCdTextMark > 0;
  const bool data = report.DataTracks > 0;
  if ((audio && report.AudioSubMode == TSubMode::None) || (data && report.DataSubMode == TSubMode::None))
    return kTsSubUnsupported;
  const bool allRaw =
      (!audio || report.AudioSubMode == TSubMode::RawPW) && (!data || report.DataSubMode == TSubMode::RawPW);
  return allRaw ? kTsSubPW : kTsSubPQ;
}

}  // namespace

void TFm_Main::ConnectDrivePages() {
  OnPageShow(TPage::CDDrive, [this] { PG_CDDriveShow(); });
  OnPageShow(TPage::OpenJob, [this] { PG_OpenJobShow(); });
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  connect(page.PG3_CBCD, qOverload<int>(&QComboBox::activated), this, &TFm_Main::PG3_CBCDChange);
  for (QCheckBox* box : {page.PG3_ExtractSub, page.PG3_UseReadTricks})
    connect(box, &QCheckBox::toggled, this, [this, box](bool) { PG3_OptionClick(box); });
  connect(page.PG3_WriteCue, &QCheckBox::toggled, this, [this, &page](bool) { SaveChecked(FPH, page.PG3_WriteCue); });
  connect(page.PG3_QstFile, &QLineEdit::textChanged, this, [this, &page](const QString& text) {
    JobFileName = text;
    SaveText(FPH, page.PG3_QstFile);
  });
  connect(page.PG3_BrowseISO, &QPushButton::clicked, this, &TFm_Main::PG3_BrowseISOClick);
  FPump->Register(TPumpCode::DiscInfo, [this](const TPumpEvent& event) { OnDiscInfoPumped(event); });
  // The monitor watches the disc for page 1 only, however the page is left.
  connect(ui.PC_Main, &QStackedWidget::currentChanged, this, [this](int index) {
    if (index != static_cast<int>(TPage::CDDrive) && FEngine) FEngine->StopMonitor();
  });
  ConnectResumePage();
}

void TFm_Main::PG_CDDriveShow() {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  ui.Bt_Next->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (page.PG3_CBCD->count() == 0) {
    QStringList lines;
    for (const TDriveLine& line : FEngine->DeviceList()) lines << QString::fromStdString(line.Text);
    page.PG3_CBCD->SetItems(lines);
  }
  if (page.PG3_CBCD->count() == 0) {
    QApplication::restoreOverrideCursor();
    const QString text = Ts().TextAt(kTsNoUnits) + QLatin1Char('\n') + Ts().TextAt(kTsUnitNeeded);
    Prompt().Ask(text.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Error,
                 platform::PromptButtons::Ok);
    EndProgram(1);
    return;
  }
  // The default job lies in the default folder: a bare name would land wherever the program was
  // started from.
  LoadText(FPH, page.PG3_QstFile, QString::fromStdString((JobFolder() / kDefaultJobName).string()));
  JobFileName = page.PG3_QstFile->text();
  page.PG3_ExtractSub->setEnabled(false);
  page.PG3_UseReadTricks->setEnabled(false);
  LoadChecked(FPH, page.PG3_ExtractSub, false);
  LoadChecked(FPH, page.PG3_UseReadTricks, false);
  LoadChecked(FPH, page.PG3_WriteCue, false);
  ui.Bt_Back->setEnabled(true);
  LoadItemIndex(FPH, page.PG3_CBCD, -1);
  if (page.PG3_CBCD->currentIndex() < 0) page.PG3_CBCD->setCurrentIndex(0);
  PG3_CBCDChange(page.PG3_CBCD->currentIndex());
  StartDiscMonitor();
  QApplication::restoreOverrideCursor();
}

void TFm_Main::StartDiscMonitor() {
  if (FEngine->MonitorRunning()) return;
  // On the monitor's thread: the report is copied into the pump and shown on this thread.
  FEngine->StartMonitor(kMonitorIntervalMs, [this](TCdDrive&, const TDiscReport& report) {
    FPump->Post(TPumpCode::DiscInfo, 0, {}, report);
  });
}

void TFm_Main::PG3_CBCDChange(int index) {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  if (FEngine->Busy()) {
    FPlatform.Beep(kRefusalBeepHz, kRefusalBeep);
    const QSignalBlocker quiet(page.PG3_CBCD);
    page.PG3_CBCD->setCurrentIndex(static_cast<int>(FEngine->CurrentDeviceIndex()));
    return;
  }
  if (index < 0) return;
  FEngine->SelectDevice(index);
  SaveItemIndex(FPH, page.PG3_CBCD);
  FEngine->SetVarSpeed(false);
  ResetDrivePage();
}

void TFm_Main::ResetDrivePage() {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  ui.Bt_Next->setEnabled(false);
  page.PG3_Size->clear();
  page.PG3_DataCount->clear();
  page.PG3_AudioCount->clear();
  page.PG3_AudioCount->setToolTip(QString());
  page.PG3_Volume->setText(Ts().TextAt(kTsWaitForDisc));
  page.PG3_LbReadState->setText(Ts().TextAt(kTsDetecting));
  page.PG3_ExtractSub->setEnabled(false);
  page.PG3_UseReadTricks->setEnabled(false);
  FDiscInfo = TDiscReport{};
  FEngine->SetTocDirty(true);
}

void TFm_Main::PG3_OptionClick(QCheckBox* box) {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  const bool subchannel = box == page.PG3_ExtractSub;
  const bool engineSwitch = subchannel ? FEngine->ExtractSub() : FEngine->AltReadAllowed();
  if (FEngine->Busy()) {
    // The monitor reads the disc with the current setting: the box shows what it uses.
    const QSignalBlocker quiet(box);
    box->setChecked(engineSwitch);
    return;
  }
  box->setEnabled(box->isChecked() == engineSwitch);
  if (box->isEnabled()) return;
  ResetDrivePage();
  if (subchannel)
    FEngine->SetExtractSubchannels(box->isChecked());
  else
    FEngine->SetAltReadAllowed(box->isChecked());
  SaveChecked(FPH, box);
}

void TFm_Main::OnDiscInfoPumped(const TPumpEvent& event) {
  const auto* report = std::any_cast<TDiscReport>(&event.Payload);
  if (report == nullptr || CurrentPage() != TPage::CDDrive) return;
  FDiscInfo = *report;
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  const QString title = report->DiscPresent ? DiscText(report->Title) : QString::fromStdString(report->Title);
  page.PG3_Volume->setText(title);
  page.PG3_Size->setText(QString::fromStdString(FormatByteSize(report->DiscBytes)));
  page.PG3_DataCount->setText(QString::number(report->DataTracks));
  QString audio = QString::number(report->AudioTracks % kCdTextMark);
  if (report->AudioTracks <= kCdTextMark) {
    page.PG3_AudioCount->setToolTip(QString());
  } else {
    audio += QLatin1Char(' ') + Ts().TextAt(kTsCdText);
    // The titles come from the disc: escaped, so that markup in them is shown, not obeyed.
    QStringList titles;
    for (std::size_t i = 0; i < report->TrackTitles.size(); ++i)
      titles << QStringLiteral("%1 - %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(DiscText(report->TrackTitles[i]));
    page.PG3_AudioCount->setToolTip(
        QStringLiteral("<pre>%1</pre>").arg(titles.join(QLatin1Char('\n')).toHtmlEscaped()));
  }
  page.PG3_AudioCount->setText(audio);

  // A disc present, whatever its title: a disc may be titled like the "no disc" message.
  const bool ready = report->DiscPresent;
  ui.Bt_Next->setEnabled(ready);
  if (ready) {
    const std::string name = SafeFileName(title.trimmed().toStdString());
    if (!name.empty()) {
      const QFileInfo current(page.PG3_QstFile->text());
      const QString typed = page.PG3_QstFile->text();
      const bool hasFolder = typed.contains(QLatin1Char('/'));
      const std::filesystem::path folder =
          hasFolder ? std::filesystem::path(current.path().toStdString()) : JobFolder();
      std::filesystem::path job = folder / name;
      job += ".QST";
      page.PG3_QstFile->setText(QString::fromStdString(job.string()));
    }
  }
  page.PG3_ExtractSub->setEnabled(true);
  page.PG3_UseReadTricks->setEnabled(true);
  FEngine->SetExtractSubchannels(page.PG3_ExtractSub->isChecked());

  const QString subState = ready ? Ts().TextAt(SubchannelState(*report, FEngine->ExtractSub())) : title;
  const QString altState = Ts().TextAt(report->AltReadActive    ? kTsAltSupported
                                       : report->AltReadAllowed ? kTsAltUnsupported
                                                                : kTsAltNotRequired);
  page.PG3_LbReadState->setText(altState + QStringLiteral("\r\n") + subState);
}

void TFm_Main::PG3_BrowseISOClick() {
  Ui::PG_CDDrive& page = PgCDDrive->ui;
  const QFileInfo typed(page.PG3_QstFile->text());
  QString folder = typed.path();
  if (typed.fileName() == typed.filePath() || !QDir(folder).exists())
    folder = QString::fromStdString(JobFolder().string());
  QFileDialog dialog(this, tr("Please select a filename for the image control file."), folder,
                     tr("Quillstone TOC file (*.QST);;All files (*)"));
  dialog.setObjectName(QStringLiteral("PG3_OpenQST"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a new job's file does not exist yet
  dialog.setDefaultSuffix(QStringLiteral("QST"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.selectFile(typed.fileName().isEmpty() ? QString::fromLatin1(kBrowseDefaultName) : typed.fileName());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    page.PG3_QstFile->setText(dialog.selectedFiles().front());
  JobFileName = page.PG3_QstFile->text();
  SaveText(FPH, page.PG3_QstFile);
}

std::filesystem::path TFm_Main::JobFolder() const {
  // The folder of the last job that passed the check; else the home folder, never the folder the
  // program happened to be started from (a desktop start gives "/").
  const std::string last = FPH.ReadString(kLastJobFolderKey, "");
  if (!last.empty() && std::filesystem::path(last).is_absolute()) return last;
  return QDir::homePath().toStdString();
}

}  // namespace ferrolite
