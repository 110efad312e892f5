#include "shell/F_NetUpd.h"

#include <QApplication>
#include <QShowEvent>
#include <cstddef>
#include <filesystem>
#include <span>

#include "lang/Lang_Obj.h"
#include "platform/Prompt.h"
#include "shell/F_NetWait.h"
#include "shell/QtPrompt.h"

namespace ferrolite {
namespace {

QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The server's list holds at least one pack line; an error page served with status 200 does not.
bool LooksLikePackList(const TFetchResult& result, const QString& text) {
  if (result.ContentType.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive)) return false;
  if (text.trimmed().isEmpty()) return true;  // a server that offers nothing
  QString normalised = text;
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& line : normalised.split(QLatin1Char('\n'))) {
    std::uint16_t id = 0;
    std::uint32_t version = 0;
    QString comment;
    if (TLLUpd::ParseListLine(line, id, version, comment)) return true;
  }
  return false;
}

}  // namespace

TFrm_NetUpdate::TFrm_NetUpdate(TLangList& langues, const TNetOptions& options, QWidget* parent)
    : QDialog(parent), FLangues(langues) {
  ui.setupUi(this);
  FHttp = new TNetFetch(options, this);
  FHttp->setObjectName(QStringLiteral("Http"));
  FWait = new TFrm_NetWait(this);
  connect(ui.Bt_Refresh, &QPushButton::clicked, this, &TFrm_NetUpdate::Bt_RefreshClick);
  connect(ui.Bt_Install, &QPushButton::clicked, this, &TFrm_NetUpdate::Bt_InstallClick);
  connect(ui.Bt_Close, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui.LB_Avail, &QListWidget::itemSelectionChanged, this, &TFrm_NetUpdate::LB_AvailClick);
}

QString TFrm_NetUpdate::Item(TItem item) const {
  const QStringList& items = FLangues.Items();
  return item < items.size() ? items.at(item) : QString();
}

void TFrm_NetUpdate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFrm_NetUpdate::FormShow() {
  ui.Label3->setText(Item(AvailableTitle));
  ui.Label1->setText(Item(Downloadable));
  ui.Label2->setText(Item(InstalledTitle));
  ui.Bt_Refresh->setText(Item(RefreshButton));
  ui.Bt_Install->setText(Item(InstallButton));
  ui.Bt_Close->setText(Item(CloseButton));
  setWindowTitle(Item(DialogCaption));
  ui.LB_Avail->setToolTip(Item(AvailHint));
  ui.LB_Installed->setToolTip(Item(InstalledHint));
  ui.Bt_Refresh->setToolTip(Item(RefreshHint));
  ui.Bt_Install->setToolTip(Item(InstallHint));
  ui.Bt_Close->setToolTip(Item(CloseHint));
  FillInstalled();
  FillAvailable();
  setMinimumWidth(ui.Label3->sizeHint().width() + 30);
}

void TFrm_NetUpdate::FillAvailable() {
  const QSignalBlocker quiet(ui.LB_Avail);
  ui.LB_Avail->clear();
  for (int i = 0; i < FLangues.Updates.Count(); ++i) ui.LB_Avail->addItem(FLangues.Updates.Line(i));
  ui.LB_Avail->setCurrentRow(FLangues.Updates.ItemIndex());
  ui.Bt_Install->setEnabled(FLangues.Updates.ItemIndex() >= 0 && ui.LB_Avail->isEnabled());
}

void TFrm_NetUpdate::FillInstalled() {
  ui.LB_Installed->clear();
  ui.LB_Installed->addItems(FLangues.Updates.Installed());
}

void TFrm_NetUpdate::SetBusy(bool busy) {
  ui.Bt_Refresh->setEnabled(!busy);
  ui.LB_Avail->setEnabled(!busy);
  ui.Bt_Install->setEnabled(!busy && FLangues.Updates.ItemIndex() >= 0);
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    FWait->End();
    QApplication::restoreOverrideCursor();
  }
}

void TFrm_NetUpdate::Tell(const QString& text) {
  TMessageBoxPrompt boxes(this);
  platform::Prompt& prompt = Prompt != nullptr ? *Prompt : static_cast<platform::Prompt&>(boxes);
  prompt.Tell(text.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Information);
}

void TFrm_NetUpdate::ShowFailure(const QString& separator, const QString& reason) {
  TMessageBoxPrompt boxes(this);
  platform::Prompt& prompt = Prompt != nullptr ? *Prompt : static_cast<platform::Prompt&>(boxes);
  const QString text = Item(CannotConnect) + separator + QLatin1Char('[') + reason + QLatin1Char(']');
  prompt.Tell(text.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Error);
}

void TFrm_NetUpdate::Bt_RefreshClick() {
  if (FHttp->Running()) return;
  SetBusy(true);
  ui.Bt_Install->setEnabled(false);
  FWait->Begin(Item(PleaseWait), FHttp);
  FHttp->OnDone = [this](const TFetchResult& result) { OnListDone(result); };
  FHttp->Get(JoinUrl(FLangues.NetURLforUpdates(), FLangues.FilePrefix() + QStringLiteral("ALL.SPK")), kMaxListBytes);
}

void TFrm_NetUpdate::OnListDone(const TFetchResult& result) {
  const QString text = QString::fromLatin1(result.Body);
  const bool usable = result.Ok && LooksLikePackList(result, text);
  if (usable) {
    FLangues.Updates.LoadAvailableList(text);
    FLangues.Updates.SetItemIndex(-1);
  }
  SetBusy(false);
  FillAvailable();
  if (!result.Ok) {
    ShowFailure(QStringLiteral(" "), result.Reason);
  } else if (!usable) {
    ShowFailure(QStringLiteral(" "), QStringLiteral("the answer is not a list of language packs"));
  }
}

void TFrm_NetUpdate::LB_AvailClick() {
  const QList<QListWidgetItem*> selected = ui.LB_Avail->selectedItems();
  FLangues.Updates.SetItemIndex(selected.isEmpty() ? -1 : ui.LB_Avail->row(selected.front()));
  const bool chosen = FLangues.Updates.ItemIndex() >= 0;
  ui.Bt_Install->setEnabled(chosen);
  const int installed = chosen ? FLangues.Updates.IndexOfInstalled(FLangues.Updates.LangId()) : -1;
  ui.LB_Installed->clearSelection();
  ui.LB_Installed->setCurrentRow(installed);
}

void TFrm_NetUpdate::Bt_InstallClick() {
  if (FHttp->Running() || FLangues.Updates.ItemIndex() < 0) return;
  const QString fileName = FLangues.FilePrefix() + FLangues.Updates.FileName();
  const std::uint16_t langId = FLangues.Updates.LangId();
  SetBusy(true);
  ui.Bt_Install->setEnabled(false);
  FWait->Begin(Item(Fetching), FHttp);
  const std::filesystem::path target = FLangues.WritableDir() / fileName.toStdString();
  FWait->SetStep(Item(Receiving) + QLatin1Char(' ') + PathText(TPackInstaller::TemporaryName(target)));
  FHttp->OnDone = [this, fileName, langId](const TFetchResult& result) { OnPackDone(result, fileName, langId); };
  FHttp->Get(JoinUrl(FLangues.NetURLforUpdates(), fileName), static_cast<qint64>(Installer.MaxBytes));
}

void TFrm_NetUpdate::OnPackDone(const TFetchResult& result, const QString& fileName, std::uint16_t langId) {
  if (!result.Ok) {
    SetBusy(false);
    ShowFailure(QStringLiteral("\n"), result.Reason);
    return;
  }
  const std::filesystem::path target = FLangues.WritableDir() / fileName.toStdString();
  FWait->SetStep(Item(MakingBackup) + QLatin1Char(' ') + fileName);
  FWait->SetStep(Item(Renaming) + QLatin1Char(' ') + PathText(TPackInstaller::TemporaryName(target)));
  const auto bytes = std::as_bytes(std::span(result.Body.constData(), static_cast<std::size_t>(result.Body.size())));
  const TInstallResult installed = Installer.Install(bytes, target, langId);
  if (!installed.Ok) {
    SetBusy(false);
    ShowFailure(QStringLiteral("\n"), QString::fromStdString(installed.Reason));
    return;
  }
  FWait->SetStep(Item(Installing) + QLatin1Char(' ') + fileName);
  // The installed list as the files now are (the name and version the pack itself carries).
  FLangues.ScanLanguages();
  FillInstalled();
  SetBusy(false);
  Tell(Item(UpdateSuccess));
}

}  // namespace ferrolite
