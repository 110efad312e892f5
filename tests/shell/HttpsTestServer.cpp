#include "HttpsTestServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>

namespace ferrolite::test {
namespace {

QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
  const QString key = QString::fromStdString((FDir.Path() / "key.pem").string());
  const QString cert = QString::fromStdString((FDir.Path() / "cert.pem").string());
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                            "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
    FProblem = QStringLiteral("openssl could not make a certificate: ") + openssl.readAllStandardError();
    return;
  }
  QFile keyFile(key);
  QFile certFile(cert);
  if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
    FProblem = QStringLiteral("the certificate files cannot be read");
    return;
  }
  FCertificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(FCertificate);
  config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  FServer.setSslConfiguration(config);
  connect(&FServer, &QSslServer::pendingConnectionAvailable, this, &HttpsTestServer::Accept);
  if (!FServer.listen(QHostAddress::LocalHost)) FProblem = QStringLiteral("no port: ") + FServer.errorString();
}

HttpsTestServer::~HttpsTestServer() {
  for (const QPointer<QSslSocket>& socket : FSockets) {
    if (socket) socket->abort();
  }
}

void HttpsTestServer::ServeFolder(const QString& prefix, const std::filesystem::path& folder) {
  FFolderPrefix = prefix;
  FFolder = folder;
}

QString HttpsTestServer::Url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(path);
}

void HttpsTestServer::Accept() {
  while (FServer.hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(FServer.nextPendingConnection());
    if (socket == nullptr) continue;
    socket->setParent(this);
    FSockets.append(socket);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { OnData(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) OnData(socket);
  }
}

HttpsTestServer::Route HttpsTestServer::Find(const QString& path) const {
  if (FRoutes.contains(path)) return FRoutes.value(path);
  if (!FFolder.empty() && path.startsWith(FFolderPrefix + QLatin1Char('/'))) {
    const QString name = path.mid(FFolderPrefix.size() + 1);
    if (!name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'))) {
      QFile file(QString::fromStdString((FFolder / name.toStdString()).string()));
      if (file.open(QIODevice::ReadOnly)) return Route{200, file.readAll(), "application/octet-stream"};
    }
  }
  return Route{404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html"};
}

void HttpsTestServer::OnData(QSslSocket* socket) {
  QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
  socket->setProperty("answered", true);
  const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
  const QString path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
  FHits[path] += 1;
  const Route route = Find(path);
  if (route.Mode == Behaviour::Stall) return;  // the connection stays open, silent
  QByteArray answer = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + ReasonPhrase(route.Status) + "\r\n";
  answer += "Content-Type: " + route.ContentType + "\r\n";
  answer += "Content-Length: " + QByteArray::number(route.Body.size()) + "\r\n";
  answer += "Connection: close\r\n\r\n";
  if (route.Mode == Behaviour::CloseMidBody) {
    answer += route.Body.left(route.Body.size() / 2);
  } else {
    answer += route.Body;
  }
  socket->write(answer);
  socket->disconnectFromHost();  // after what was written has gone out
}

}  // namespace ferrolite::test
