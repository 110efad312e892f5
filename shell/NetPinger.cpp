#include "shell/NetPinger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QWidget>

#include "platform/C_ParamHolder.h"
#include "shell/Pinger.h"

namespace ferrolite {
namespace {

QString ProgramFileName() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

}  // namespace

TNet_Pinger::TNet_Pinger(const TNetOptions& options, QWidget* window)
    : QObject(window), Now([] { return ToDayNumber(QDateTime::currentDateTime()); }) {
  setObjectName(QStringLiteral("Net_Ping"));
  FWindow = new TPinger(options, window);
  FWindow->setObjectName(QStringLiteral("Pinger"));
}

TNet_Pinger::~TNet_Pinger() = default;

void TNet_Pinger::SetPingFrequency(int days) {
  FSettings.PingFrequency = days;
  Store();
}

void TNet_Pinger::SetAutoPoll(bool on) {
  FSettings.AutoPoll = on;
  Store();
}

void TNet_Pinger::Store() {
  if (Loading) return;
  TParamHolder key;
  key.SetBaseKey(FRegistryStorage.toStdString());
  key.SetActive(true);
  WritePollSettings(key, FSettings);
}

void TNet_Pinger::LoadSettings() {
  TParamHolder key;
  key.SetAccess(TOpenMode::OM_READONLY);
  key.SetBaseKey(FRegistryStorage.toStdString());
  key.SetActive(true);
  // Only the settings of the decision are wanted; "now" does not matter for them.
  FSettings = DecideDue(ReadStoredPoll(key), FSettings, 0).Settings;
}

bool TNet_Pinger::DueCheck() {
  FDue = false;
  if (FBaseURL.isEmpty()) return false;
  if (FUpdateFile.isEmpty()) FUpdateFile = QFileInfo(ProgramFileName()).completeBaseName() + QStringLiteral("UPD");
  if (FRegistryStorage.isEmpty())
    FRegistryStorage = QStringLiteral("Software\\QAR\\NetUpdate\\") + QFileInfo(ProgramFileName()).fileName();
  TParamHolder key;
  key.SetBaseKey(FRegistryStorage.toStdString());
  key.SetActive(true);
  const TDueDecision decision = RunDueCheck(key, FSettings, Now());
  FSettings = decision.Settings;
  FDue = decision.Due;
  return FDue && FSettings.AutoPoll;
}

void TNet_Pinger::CheckNow() {
  FWindow->DownloadPage = FDownloadPage;
  FWindow->HomePage = FHomePage;
  FWindow->StartCheck(JoinUrl(FBaseURL, FUpdateFile));
  FDue = false;
}

}  // namespace ferrolite
