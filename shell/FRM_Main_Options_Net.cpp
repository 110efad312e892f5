// The version check and the language packs over the network: the window's Net_Ping and update
// dialogs, page 8's check controls, and the check at start when one is due.
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include "shell/Addresses.h"
#include "shell/FRM_Main.h"
#include "shell/F_NetUpd.h"
#include "shell/F_NetWait.h"
#include "shell/NetPinger.h"
#include "shell/PG_Update.h"
#include "shell/Pinger.h"

namespace ferrolite {
namespace {

constexpr const char* kNetStorage = "\\software\\qar\\ferrolite\\net";
constexpr int kDefaultPingFrequency = 15;
constexpr const char* kDefaultUpdateFile = "FlUpd.txt";

QString Address(const TAddressSetting& setting) { return QString::fromStdString(ReadAddress(setting)); }

// A left click on a link label opens its caption.
class TLinkClick final : public QObject {
 public:
  TLinkClick(QLabel* label, std::function<void(const QString&)> open) : QObject(label), FOpen(std::move(open)) {
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      FOpen(static_cast<QLabel*>(watched)->text());
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const QString&)> FOpen;
};

}  // namespace

void TFm_Main::CreateNetParts() {
  OpenAddress = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
  FNetPing = new TNet_Pinger(FNetOptions, this);
  // The version file's address is one setting: the folder is the base, the name the file.
  const QString versionFile = Address(kVersionFileUrl);
  QString file = QUrl(versionFile).fileName();
  if (file.isEmpty()) file = QLatin1String(kDefaultUpdateFile);
  FNetPing->Loading = true;
  FNetPing->SetPingFrequency(kDefaultPingFrequency);
  FNetPing->SetRegistryStorage(QLatin1String(kNetStorage));
  FNetPing->SetAutoPoll(true);
  FNetPing->SetBaseURL(versionFile.endsWith(file) ? versionFile.chopped(file.size()) : versionFile);
  FNetPing->SetUpdateFile(file);
  FNetPing->SetCommentfile(QLatin1String(kDefaultUpdateFile));
  FNetPing->SetDownloadPage(Address(kDownloadPage));
  FNetPing->SetHomePage(Address(kVendorSite));
  FNetPing->Loading = false;
  TPinger& pinger = FNetPing->Window();
  pinger.OpenLink = [this](const QString& address) { return OpenAddress && OpenAddress(address); };
  pinger.Prompt = &FPrompt;
  AddTranslationRoot(&pinger);

  FLangues->SetNetURLforUpdates(Address(kLanguagePacksUrl));
  FNetUpdate = new TFrm_NetUpdate(*FLangues, FNetOptions, this);
  FNetUpdate->Prompt = &FPrompt;
  AddTranslationRoot(&FNetUpdate->Wait());
  FLangues->ShowUpdateDialog = [this] { FNetUpdate->exec(); };
}

void TFm_Main::ConnectOptionsNetPage() {
  CreateNetParts();
  OnPageShow(TPage::Update, [this] { PG_UpdateShowNet(); });
  Ui::PG_Update& page = PgUpdate->ui;
  connect(page.PG9_AutoCheck, &QCheckBox::clicked, this, [this](bool checked) {
    FNetPing->SetAutoPoll(checked);
    PgUpdate->ui.PG9_CheckDelay->setEnabled(checked);
  });
  connect(page.PG9_CheckDelay, &QSpinBox::valueChanged, this, [this](int days) { FNetPing->SetPingFrequency(days); });
  connect(page.PG9_CheckNow, &QPushButton::clicked, this, [this] { FNetPing->CheckNow(); });
  new TLinkClick(page.PG9_LbURL, [this](const QString& address) {
    if (OpenAddress) OpenAddress(address);
  });
}

void TFm_Main::PG_UpdateShowNet() {
  Ui::PG_Update& page = PgUpdate->ui;
  // The controls show the stored values; nothing needs writing back.
  const QSignalBlocker quietBox(page.PG9_AutoCheck);
  const QSignalBlocker quietDays(page.PG9_CheckDelay);
  page.PG9_AutoCheck->setChecked(FNetPing->AutoPoll());
  page.PG9_CheckDelay->setValue(FNetPing->PingFrequency());
  page.PG9_CheckDelay->setEnabled(FNetPing->AutoPoll());
}

void TFm_Main::StartupVersionCheck() {
  if (FOptions.VersionCheckAtStart) {
    FVersionCheckDue = FNetPing->DueCheck();
  } else {
    FNetPing->LoadSettings();
  }
}

void TFm_Main::RunDueVersionCheck() {
  if (!FVersionCheckDue) return;
  FVersionCheckDue = false;
  // After the window has come up, so that the check window opens above it.
  QTimer::singleShot(0, this, [this] { FNetPing->CheckNow(); });
}

}  // namespace ferrolite
