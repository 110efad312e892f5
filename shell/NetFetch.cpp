#include "shell/NetFetch.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>
#include <utility>

namespace ferrolite {
namespace {

// The system's settings, asked for each request of this manager only (no process-wide switch).
class TSystemProxyFactory final : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return QNetworkProxyFactory::systemProxyForQuery(query);
  }
};

const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/3.0 (compatible)");
const QByteArray kAccept = QByteArrayLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");

}  // namespace

bool IsFetchableUrl(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QUrl JoinUrl(const QString& base, const QString& file) {
  QString joined = base;
  while (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
  return QUrl(joined + QLatin1Char('/') + file, QUrl::StrictMode);
}

TNetFetch::TNetFetch(const TNetOptions& options, QObject* parent) : QObject(parent), FOptions(options) {
  FIdle.setSingleShot(true);
  connect(&FIdle, &QTimer::timeout, this, [this] {
    Fail(QStringLiteral("no answer for %1 s").arg(static_cast<double>(FOptions.IdleTimeout.count()) / 1000.0));
  });
}

TNetFetch::~TNetFetch() {
  // The reply belongs to the manager; no callback may run into a half-destroyed owner.
  OnDone = nullptr;
  OnStateChange = nullptr;
  if (QNetworkReply* reply = FReply) {
    FReply = nullptr;
    reply->abort();
  }
}

bool TNetFetch::Get(const QUrl& url, qint64 maxBytes) {
  if (Running()) return false;
  FBody.clear();
  FFailure.clear();
  FAborted = false;
  FMaxBytes = maxBytes;
  if (!IsFetchableUrl(url)) {
    TFetchResult result;
    result.Reason = QStringLiteral("not an https address: %1").arg(url.toDisplayString());
    Finish(std::move(result));
    return true;
  }
  if (FOptions.UseSystemProxy) {
    FManager.setProxyFactory(new TSystemProxyFactory);  // the manager owns it
  } else {
    FManager.setProxy(QNetworkProxy::NoProxy);
  }
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
  request.setRawHeader("Accept", kAccept);
  if (!FOptions.ExtraCaCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(FOptions.ExtraCaCertificates);
    request.setSslConfiguration(ssl);
  }
  SetState(THttpState::NotConnected);
  QNetworkReply* reply = FManager.get(request);
  FReply = reply;
  const auto progress = [this] {
    if (FReply != nullptr) FIdle.start();
  };
  connect(reply, &QNetworkReply::socketStartedConnecting, this, [this, progress] {
    progress();
    SetState(THttpState::Resolved);
  });
  connect(reply, &QNetworkReply::encrypted, this, [this, progress] {
    progress();
    SetState(THttpState::Connected);
  });
  connect(reply, &QNetworkReply::requestSent, this, [this, progress] {
    progress();
    SetState(THttpState::WaitingHeader);
  });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, progress] {
    progress();
    if (FReply == nullptr) return;
    const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > FMaxBytes) {
      Fail(QStringLiteral("the answer is larger than %1 bytes").arg(FMaxBytes));
      return;
    }
    SetState(THttpState::WaitingBody);
  });
  connect(reply, &QNetworkReply::readyRead, this, [this, progress] {
    progress();
    OnReadyRead();
  });
  connect(reply, &QNetworkReply::finished, this, &TNetFetch::OnFinished);
  FIdle.setInterval(FOptions.IdleTimeout);
  FIdle.start();
  // The host is looked up first; the reply tells nothing until it connects.
  SetState(THttpState::Resolving);
  return true;
}

void TNetFetch::Abort() {
  if (!Running()) return;
  FAborted = true;
  Fail(QStringLiteral("cancelled"));
}

void TNetFetch::SetState(THttpState state) {
  if (state == FState) return;
  FState = state;
  if (OnStateChange) OnStateChange(state);
}

void TNetFetch::OnReadyRead() {
  QNetworkReply* reply = FReply;
  if (reply == nullptr || !reply->isOpen()) return;
  FBody += reply->read(FMaxBytes + 1 - FBody.size());
  if (FBody.size() > FMaxBytes) Fail(QStringLiteral("the answer is larger than %1 bytes").arg(FMaxBytes));
}

void TNetFetch::Fail(const QString& reason) {
  QNetworkReply* reply = FReply;
  if (reply == nullptr) return;
  if (FFailure.isEmpty()) FFailure = reason;
  SetState(THttpState::Aborting);
  reply->abort();  // finishes at once
}

void TNetFetch::OnFinished() {
  QNetworkReply* reply = FReply;
  if (reply == nullptr) return;
  FReply = nullptr;  // from here on nothing reaches this transfer again
  FIdle.stop();
  if (reply->isOpen()) FBody += reply->read(FMaxBytes + 1 - FBody.size());
  if (FBody.size() > FMaxBytes && FFailure.isEmpty())
    FFailure = QStringLiteral("the answer is larger than %1 bytes").arg(FMaxBytes);
  TFetchResult result;
  result.Aborted = FAborted;
  result.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!FFailure.isEmpty()) {
    result.Reason = FFailure;
  } else if (status != 0 && (status < 200 || status > 299)) {
    result.Reason = QStringLiteral("HTTP %1 %2")
                        .arg(status)
                        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
  } else if (reply->error() != QNetworkReply::NoError) {
    result.Reason = reply->errorString();
  } else {
    result.Ok = true;
    result.Body = std::move(FBody);
  }
  FBody.clear();
  reply->deleteLater();
  Finish(std::move(result));
}

void TNetFetch::Finish(TFetchResult result) {
  SetState(THttpState::Ready);
  if (OnDone) OnDone(result);
}

}  // namespace ferrolite
