#pragma once
// The version check's tool window: fetches the server's version file, shows the newest version
// against the running one, offers the download page when the server has a newer one, and closes
// itself a while after a result that needs nothing from the user. A dialog, so that it is a form of
// its own for the language files, shown without blocking the window below.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "shell/NetFetch.h"
#include "ui_Pinger.h"

namespace ferrolite {

namespace platform {
class Prompt;
}
class TTextStorage;

class TPinger final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCloserMs = 15000;
  // The version file is one line; anything longer is not one.
  static constexpr qint64 kMaxVersionFileBytes = 16 * 1024;

  // The window's texts by index (Textes).
  enum TText : int {
    Unknown,
    Cancel,
    Close,
    NotFound,
    NewerFound,
    UpdateRecommended,
    NoNeedToUpdate,
    DataRetrieved,
    Connecting,
    ConnectedGettingNfo,
    Resolving,
    HostFound,
    DownloadingHeader,
    DownloadingBody,
    Aborting,
    TextCount
  };

  // `options` must outlive the window.
  TPinger(const TNetOptions& options, QWidget* parent = nullptr);

  // Shows the window and starts fetching `url`.
  void StartCheck(const QUrl& url);

  // The steps of a check, which the transfer drives; public so that each state can be drawn
  // without a server (the screenshots).
  void ResetForCheck();
  void OnStateChange(THttpState state);
  void OnRequestDone(const TFetchResult& result);

  QString CurrentVersion;  // shown as the running version (the program's own by default)
  QString DownloadPage;
  QString HomePage;
  // Opens an address with the desktop's handler.
  std::function<bool(const QString&)> OpenLink;
  // Asks the "newer version" question (a message box unless a test answers).
  platform::Prompt* Prompt = nullptr;

  TTextStorage& Textes() { return *FTextes; }
  QTimer& Closer() { return FCloser; }
  TNetFetch& Http() { return *FHttp; }

  Ui::Pinger ui;

 protected:
  // Escape and the close box do what Cancel does.
  void reject() override;

 private:
  QString Text(TText item) const;
  void ShowNotFound();
  void Bt_GetLatestClick();
  void Bt_GotoHomeClick();
  void Bt_CancelClick();

  TTextStorage* FTextes = nullptr;
  TNetFetch* FHttp = nullptr;
  QTimer FCloser;
  bool FCancelRequested = false;
};

}  // namespace ferrolite
