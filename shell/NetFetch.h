#pragma once
// One HTTPS download at a time into memory, for the version check and the language packs: the
// system's proxy settings, a cap on the answer's size, a time-out while nothing arrives, and an
// abort that ends the transfer at once. Any network error and any status outside 2xx is a
// failure with its reason. Runs on the interface thread; its callbacks arrive there.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>

namespace ferrolite {

// How a transfer goes, in the order it goes.
enum class THttpState { Ready, NotConnected, Connected, Resolving, Resolved, WaitingHeader, WaitingBody, Aborting };

struct TNetOptions {
  // Trusted beside the system's certificate authorities (a private mirror's own authority).
  QList<QSslCertificate> ExtraCaCertificates;
  bool UseSystemProxy = true;
  // A transfer that receives nothing for this long ends as failed.
  std::chrono::milliseconds IdleTimeout{30000};
};

struct TFetchResult {
  bool Ok = false;
  bool Aborted = false;  // Abort() ended it
  QByteArray Body;
  QString ContentType;
  QString Reason;  // why it failed, in English
};

// The addresses a download may use: https with a host.
bool IsFetchableUrl(const QUrl& url);
// base + "/" + file, without doubling the slash.
QUrl JoinUrl(const QString& base, const QString& file);

class TNetFetch final : public QObject {
  Q_OBJECT

 public:
  // `options` must outlive this object; it is read at the start of every transfer.
  explicit TNetFetch(const TNetOptions& options, QObject* parent = nullptr);
  ~TNetFetch() override;

  // Starts a GET. False, and nothing started, while a transfer runs. An address that may not be
  // used ends at once (through OnDone) as failed.
  bool Get(const QUrl& url, qint64 maxBytes);
  // Ends the running transfer now (OnDone reports it aborted); nothing without one.
  void Abort();
  bool Running() const { return FReply != nullptr; }
  THttpState State() const { return FState; }

  std::function<void(THttpState)> OnStateChange;
  std::function<void(const TFetchResult&)> OnDone;

  // The time-out while nothing arrives (restarted by every sign of progress).
  QTimer& IdleTimer() { return FIdle; }

 private:
  void SetState(THttpState state);
  void OnReadyRead();
  void OnFinished();
  void Fail(const QString& reason);
  void Finish(TFetchResult result);

  const TNetOptions& FOptions;
  QNetworkAccessManager FManager;
  QNetworkReply* FReply = nullptr;  // the running transfer's, owned by FManager
  QTimer FIdle;
  THttpState FState = THttpState::Ready;
  QByteArray FBody;
  qint64 FMaxBytes = 0;
  QString FFailure;  // set when this side ended the transfer, and why
  bool FAborted = false;
};

}  // namespace ferrolite
