// Pages 4 and 5: the outcome of a run with the disc's listing, and saving that listing as text or
// the TOC file elsewhere.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/DumpJob.h"
#include "shell/FRM_Main.h"
#include "shell/PG_CDCopy.h"
#include "shell/PG_CDFail.h"
#include "shell/PG_CDSuccess.h"
#include "shell/StdCtrls.h"
#include "util/Format.h"

namespace ferrolite {
namespace {

// Indexes into PG4_Texts (FRM_Main_Copy.cpp).
constexpr int kListingHeader = 2;
constexpr int kListingLabel = 3;
constexpr int kListingTracks = 4;
constexpr int kOwnJobFile = 5;
constexpr int kTsSaved = 33;
constexpr const char* kSaveTocSetting = "PG5_6_SaveTOC";
constexpr const char* kDefaultListingName = "TOC.TXT";

// Disc texts are ISO 8859-1 bytes.
QString DiscText(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList Listing(const TCdDrive& engine) {
  std::vector<std::string> lines;
  engine.GetTocListing(lines);
  QStringList out;
  for (const std::string& line : lines) out << DiscText(line);
  return out;
}

// A save dialog the user (or a test) answers; not the desktop's own, so it looks and behaves the
// same everywhere.
QString AskSaveName(QWidget* parent, const QString& name, const QString& title, const QString& filter,
                    const QString& proposal, const QString& defaultSuffix) {
  QFileDialog dialog(parent, title, QFileInfo(proposal).absolutePath(), filter);
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
  dialog.selectFile(QFileInfo(proposal).fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace

void TFm_Main::ConnectResultPages() {
  OnPageShow(TPage::CDSuccess, [this] { PG_CDSuccessShow(); });
  OnPageShow(TPage::CDFail, [this] { PG_CDFailShow(); });
  Ui::PG_CDSuccess& success = PgCDSuccess->ui;
  Ui::PG_CDFail& fail = PgCDFail->ui;
  for (QPushButton* save : {success.PG5_BtSaveToc, fail.PG6_BtSaveTOC})
    connect(save, &QPushButton::clicked, this, [this] { PG6_BtSaveTOCClick(); });
  for (TListBox* list : {success.PG5_LbTOC, fail.PG6_LbTOC})
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { PG6_BtSaveTOCClick(); });
  connect(success.PG5_BtSaveQSToc, &QPushButton::clicked, this, [this] { PG5_BtSaveQSTocClick(); });
  // The comment reaches a file only when the TOC file is written again.
  connect(success.PG5_EdComment, &QLineEdit::textChanged, this,
          [this](const QString& text) { FEngine->Toc().Comment = text.toStdString(); });
}

void TFm_Main::PG_CDSuccessShow() {
  Ui::PG_CDSuccess& page = PgCDSuccess->ui;
  page.PG5_EdComment->setText(QString::fromStdString(FEngine->Toc().Comment));
  page.PG5_StCDLabel->setText(DiscText(FEngine->DiscTitle()));
  page.PG5_StBSCount->setText(QString::number(BadSectorCount.load()));
  page.PG5_LbTOC->SetItems(Listing(*FEngine));
  ui.Bt_Back->setEnabled(false);
  ui.Bt_Next->setEnabled(true);
  // The dumped disc is done with: let it stop spinning (the drive may take its time to answer).
  if (!FSpinDownDue) return;
  FSpinDownDue = false;
  RunDeviceWork([this] { FEngine->StartStopUnit(false); },
                [this](std::exception_ptr failure) {
                  if (failure == nullptr) return;
                  try {
                    std::rethrow_exception(failure);
                  } catch (const std::exception& e) {
                    StatusLine = QString::fromStdString(e.what());
                  }
                });
}

void TFm_Main::PG_CDFailShow() {
  Ui::PG_CDFail& page = PgCDFail->ui;
  page.PG6_StLastError->setText(PgCDCopy->ui.PG4_StStatus->text());
  page.PG6_StCDLabel->setText(DiscText(FEngine->DiscTitle()));
  page.PG6_StBSCount->setText(QString::number(BadSectorCount.load()));
  page.PG6_LbTOC->SetItems(Listing(*FEngine));
  ui.Bt_Back->setEnabled(false);
  ui.Bt_Next->setEnabled(false);
}

void TFm_Main::PG6_BtSaveTOCClick() {
  const QString remembered = QString::fromStdString(FPH.ReadString(kSaveTocSetting, kDefaultListingName));
  const QString proposal = QFileInfo(remembered).isAbsolute() ? remembered : QDir::home().filePath(remembered);
  const QString name = AskSaveName(this, QStringLiteral("PG5_6_SaveTOC"), tr("Please enter the name of a text file"),
                                   tr("Text file (*.TXT);;Any (*.*)"), proposal, {});
  if (name.isEmpty()) return;
  FPH.WriteString(kSaveTocSetting, name.toStdString());
  const QFileInfo target(name);
  QDir().mkpath(target.absolutePath());

  const QString header = QString::fromStdString(FormatText(
      CopyText(kListingHeader).toStdString(),
      {std::string_view(windowTitle().toStdString()),
       std::string_view(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString())}));
  QStringList lines{header,
                    QStringLiteral(" "),
                    CopyText(kListingLabel) + '"' + DiscText(FEngine->DiscTitle()) + '"',
                    QStringLiteral(" "),
                    CopyText(kListingTracks),
                    QStringLiteral("----------------"),
                    QStringLiteral(" ")};
  const TListBox* list = CurrentPage() == TPage::CDSuccess ? PgCDSuccess->ui.PG5_LbTOC : PgCDFail->ui.PG6_LbTOC;
  lines << list->Items();

  QFile file(target.absoluteFilePath());
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    Prompt().Ask((file.fileName() + ": " + file.errorString()).toStdString(), windowTitle().toStdString(),
                 platform::PromptIcon::Error, platform::PromptButtons::Ok);
    return;
  }
  file.close();
  Prompt().Ask(Ts().TextAt(kTsSaved).toStdString(), windowTitle().toStdString(), platform::PromptIcon::Information,
               platform::PromptButtons::Ok);
}

void TFm_Main::PG5_BtSaveQSTocClick() {
  const QString current = QString::fromStdString(FEngine->Toc().FileName);
  const QString name = AskSaveName(this, QStringLiteral("PG5_SaveQST"), tr("Please enter a filename to save"),
                                   tr("Quillstone TOC file (*.QST);;Any file (*.*)"), current, QStringLiteral("QST"));
  if (name.isEmpty()) return;
  // The job's image and sub-channel file are beside its TOC file: writing a TOC over them would
  // destroy the dump.
  const TJobFiles job = TJobFiles::Beside(current.toStdString());
  const std::filesystem::path chosen = QFileInfo(name).absoluteFilePath().toStdString();
  if (SamePath(chosen, job.image) || SamePath(chosen, job.subchannel)) {
    Prompt().Ask(CopyText(kOwnJobFile).toStdString(), windowTitle().toStdString(), platform::PromptIcon::Warning,
                 platform::PromptButtons::Ok);
    return;
  }
  QDir().mkpath(QFileInfo(name).absolutePath());
  // SaveTocFile makes the written file the model's; the job's TOC file stays the model's own.
  const std::string jobToc = FEngine->Toc().FileName;
  const TWriteResult written = FEngine->Toc().SaveTocFile(chosen.string());
  FEngine->Toc().FileName = jobToc;
  if (!written) {
    Prompt().Ask(written.failure, windowTitle().toStdString(), platform::PromptIcon::Error,
                 platform::PromptButtons::Ok);
    return;
  }
  Prompt().Ask(Ts().TextAt(kTsSaved).toStdString(), windowTitle().toStdString(), platform::PromptIcon::Information,
               platform::PromptButtons::Ok);
}

}  // namespace ferrolite
