#pragma once
// The version check component of the main window: its settings (stored in their own key), the
// start-up decision whether a check is due, and the check window it owns.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "shell/NetFetch.h"
#include "shell/NetPollDue.h"

class QWidget;

namespace ferrolite {

class TPinger;

class TNet_Pinger final : public QObject {
  Q_OBJECT
  Q_PROPERTY(int PingFrequency READ PingFrequency WRITE SetPingFrequency)
  Q_PROPERTY(QString RegistryStorage READ RegistryStorage WRITE SetRegistryStorage)
  Q_PROPERTY(bool AutoPoll READ AutoPoll WRITE SetAutoPoll)
  Q_PROPERTY(QString BaseURL READ BaseURL WRITE SetBaseURL)
  Q_PROPERTY(QString UpdateFile READ UpdateFile WRITE SetUpdateFile)
  Q_PROPERTY(QString Commentfile READ Commentfile WRITE SetCommentfile)
  Q_PROPERTY(QString DownloadPage READ DownloadPage WRITE SetDownloadPage)
  Q_PROPERTY(QString HomePage READ HomePage WRITE SetHomePage)

 public:
  // The check window is created now, as a tool window of `window`; `options` must outlive both.
  TNet_Pinger(const TNetOptions& options, QWidget* window);
  ~TNet_Pinger() override;

  int PingFrequency() const { return FSettings.PingFrequency; }
  bool AutoPoll() const { return FSettings.AutoPoll; }
  // Both store the two settings in RegistryStorage (unless loading).
  void SetPingFrequency(int days);
  void SetAutoPoll(bool on);
  const QString& RegistryStorage() const { return FRegistryStorage; }
  void SetRegistryStorage(const QString& key) { FRegistryStorage = key; }
  const QString& BaseURL() const { return FBaseURL; }
  void SetBaseURL(const QString& url) { FBaseURL = url; }
  const QString& UpdateFile() const { return FUpdateFile; }
  void SetUpdateFile(const QString& file) { FUpdateFile = file; }
  const QString& Commentfile() const { return FCommentfile; }
  void SetCommentfile(const QString& file) { FCommentfile = file; }
  const QString& DownloadPage() const { return FDownloadPage; }
  void SetDownloadPage(const QString& url) { FDownloadPage = url; }
  const QString& HomePage() const { return FHomePage; }
  void SetHomePage(const QString& url) { FHomePage = url; }

  // While set, the setters above only remember their value (the window's stored form loading).
  bool Loading = false;
  // Now as a local date-time, days since 1899-12-30 (the system clock unless a test says).
  std::function<double()> Now;

  // Takes the stored settings (nothing is written).
  void LoadSettings();
  // The start-up decision: reads the stored settings and, when a check is due, stores the date of
  // this one. True when a check is due and automatic checks are on. Nothing without BaseURL.
  bool DueCheck();
  bool Due() const { return FDue; }
  // Shows the check window, fetching BaseURL + "/" + UpdateFile.
  void CheckNow();

  TPinger& Window() { return *FWindow; }

 private:
  void Store();

  TPollSettings FSettings;
  QString FRegistryStorage;
  QString FBaseURL;
  QString FUpdateFile;
  QString FCommentfile;
  QString FDownloadPage;
  QString FHomePage;
  TPinger* FWindow = nullptr;  // owned by the main window as a Qt child
  bool FDue = false;
};

}  // namespace ferrolite
