#include "shell/Pinger.h"

#include <QDesktopServices>
#include <string>

#include "FerroliteVersion.h"
#include "platform/Prompt.h"
#include "shell/QtPrompt.h"
#include "shell/TextStorage.h"
#include "shell/VersionFile.h"

namespace ferrolite {
namespace {

QStringList EnglishTexts() {
  return {
      QStringLiteral("Unknown ..."),
      QStringLiteral("Cancel"),
      QStringLiteral("Close"),
      QStringLiteral("NOT FOUND - Try again later"),
      QStringLiteral("Newer version found on Internet."),
      QStringLiteral("Update is recommended."),
      QStringLiteral("No need to update"),
      QStringLiteral("Data retrieved"),
      QStringLiteral("Connecting ..."),
      QStringLiteral("Connected, getting NFO ..."),
      QStringLiteral("Resolving host ..."),
      QStringLiteral("Host found, getting data ..."),
      QStringLiteral("Downloading Header ..."),
      QStringLiteral("Downloading body ..."),
      QStringLiteral("Aborting ..."),
  };
}

}  // namespace

TPinger::TPinger(const TNetOptions& options, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), CurrentVersion(QLatin1String(kProgramVersion)) {
  ui.setupUi(this);
  FTextes = new TTextStorage(this, EnglishTexts());
  FTextes->setObjectName(QStringLiteral("Textes"));
  FHttp = new TNetFetch(options, this);
  FHttp->setObjectName(QStringLiteral("Http"));
  FHttp->OnStateChange = [this](THttpState state) { OnStateChange(state); };
  FHttp->OnDone = [this](const TFetchResult& result) { OnRequestDone(result); };
  FCloser.setObjectName(QStringLiteral("Closer"));
  FCloser.setInterval(kCloserMs);
  FCloser.setSingleShot(true);
  connect(&FCloser, &QTimer::timeout, this, &QWidget::hide);
  OpenLink = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
  connect(ui.Bt_GetLatest, &QPushButton::clicked, this, &TPinger::Bt_GetLatestClick);
  connect(ui.Bt_GotoHome, &QPushButton::clicked, this, &TPinger::Bt_GotoHomeClick);
  connect(ui.Bt_Cancel, &QPushButton::clicked, this, &TPinger::Bt_CancelClick);
  adjustSize();
}

QString TPinger::Text(TText item) const { return FTextes->TextAt(item); }

void TPinger::StartCheck(const QUrl& url) {
  // A check already under way simply comes to the front.
  if (FHttp->Running()) {
    show();
    raise();
    return;
  }
  ResetForCheck();
  if (const QWidget* owner = parentWidget(); owner != nullptr && !isVisible())
    move(owner->window()->geometry().center() - rect().center());
  show();
  raise();
  activateWindow();
  FHttp->Get(url, kMaxVersionFileBytes);
}

void TPinger::ResetForCheck() {
  FCloser.stop();
  FCancelRequested = false;
  ui.Bt_GetLatest->setEnabled(false);
  ui.Lb_NetVersion->setToolTip(QString());
  ui.Lb_currentVersion->setText(CurrentVersion);
  ui.Lb_NetVersion->setText(Text(Unknown));
  ui.Bt_Cancel->setText(Text(Cancel));
}

void TPinger::OnStateChange(THttpState state) {
  switch (state) {
    case THttpState::Ready:
      if (FCancelRequested) {
        hide();
        return;
      }
      ui.Lb_NetVersion->setText(Text(DataRetrieved));
      return;
    case THttpState::NotConnected:
      ui.Lb_NetVersion->setText(Text(Connecting));
      return;
    case THttpState::Connected:
      ui.Lb_NetVersion->setText(Text(ConnectedGettingNfo));
      return;
    case THttpState::Resolving:
      ui.Lb_NetVersion->setText(Text(Resolving));
      return;
    case THttpState::Resolved:
      ui.Lb_NetVersion->setText(Text(HostFound));
      return;
    case THttpState::WaitingHeader:
      ui.Lb_NetVersion->setText(Text(DownloadingHeader));
      return;
    case THttpState::WaitingBody:
      ui.Lb_NetVersion->setText(Text(DownloadingBody));
      return;
    case THttpState::Aborting:
      ui.Lb_NetVersion->setText(Text(Aborting));
      return;
  }
}

void TPinger::ShowNotFound() {
  ui.Lb_NetVersion->setText(Text(NotFound));
  adjustSize();
  FCloser.start();
}

void TPinger::OnRequestDone(const TFetchResult& result) {
  ui.Bt_Cancel->setText(Text(Close));
  ui.Bt_GetLatest->setEnabled(true);
  if (FCancelRequested) {
    hide();
    return;
  }
  // A failed transfer says nothing about versions (its reason would not help the user here).
  if (!result.Ok) {
    ShowNotFound();
    return;
  }
  const std::string body(result.Body.constData(), static_cast<std::size_t>(result.Body.size()));
  const TVersionAnswer answer = JudgeVersionFile(body, CurrentVersion.toStdString());
  if (answer.Verdict == TVersionVerdict::NotFound) {
    ShowNotFound();
    return;
  }
  // Server text is shown as it is, never as markup: the labels are plain text, and the hint is
  // escaped inside a paragraph (a hint is taken for markup when it looks like some).
  const QString firstLine =
      QString::fromLatin1(answer.FirstLine.data(), static_cast<qsizetype>(answer.FirstLine.size()));
  ui.Lb_NetVersion->setToolTip(QStringLiteral("<p>%1</p>").arg(firstLine.toHtmlEscaped()));
  const QString version = QString::fromLatin1(answer.Version.data(), static_cast<qsizetype>(answer.Version.size()));
  if (answer.Verdict == TVersionVerdict::Newer) {
    ui.Lb_NetVersion->setText(version);
    adjustSize();
    TMessageBoxPrompt boxes(this);
    platform::Prompt& prompt = Prompt != nullptr ? *Prompt : static_cast<platform::Prompt&>(boxes);
    const QString question = Text(NewerFound) + QLatin1Char('\n') + Text(UpdateRecommended);
    if (prompt.Ask(question.toStdString(), windowTitle().toStdString(), platform::PromptIcon::Warning,
                   platform::PromptButtons::OkNo) == platform::PromptAnswer::Ok)
      Bt_GetLatestClick();
    return;
  }
  ui.Lb_NetVersion->setText(version + QStringLiteral(" - ") + Text(NoNeedToUpdate));
  adjustSize();  // a translation may be longer than the window was
  FCloser.start();
}

void TPinger::Bt_GetLatestClick() {
  if (OpenLink) OpenLink(DownloadPage);
  FCloser.stop();
  hide();
}

void TPinger::Bt_GotoHomeClick() {
  if (OpenLink) OpenLink(HomePage);
  FCloser.stop();
  hide();
}

void TPinger::reject() { Bt_CancelClick(); }

void TPinger::Bt_CancelClick() {
  FCloser.stop();
  if (FHttp->Running()) {
    // The window goes as soon as the transfer has stopped, which Abort does at once.
    FCancelRequested = true;
    FHttp->Abort();
    return;
  }
  hide();
}

}  // namespace ferrolite
