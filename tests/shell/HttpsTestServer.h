#pragma once
// A small HTTPS server inside the test process, on 127.0.0.1 only, with a certificate made by
// openssl for this server alone: the client trusts it through its own options, never the system.
// Answers are set per path, including the ways servers go wrong (a status, an error page, a stall,
// a connection closed half-way through the body); a folder can be served as it is.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <filesystem>

#include "support/TempDir.h"

namespace ferrolite::test {

class HttpsTestServer final : public QObject {
 public:
  enum class Behaviour { Answer, Stall, CloseMidBody };
  struct Route {
    int Status = 200;
    QByteArray Body;
    QByteArray ContentType = "text/plain";
    Behaviour Mode = Behaviour::Answer;
  };

  HttpsTestServer();
  ~HttpsTestServer() override;

  // Empty when the server listens; else why not (no openssl, no port).
  const QString& Problem() const { return FProblem; }
  const QSslCertificate& Certificate() const { return FCertificate; }

  void Serve(const QString& path, Route route) { FRoutes[path] = std::move(route); }
  // Every regular file of `folder` under `prefix` + "/" + its name (read at request time).
  void ServeFolder(const QString& prefix, const std::filesystem::path& folder);
  QString Url(const QString& path) const;
  // Requests received for a path so far.
  int Hits(const QString& path) const { return FHits.value(path); }

 private:
  void Accept();
  void OnData(QSslSocket* socket);
  Route Find(const QString& path) const;

  TempDir FDir{"ferrolite-https"};
  QSslServer FServer;
  QSslCertificate FCertificate;
  QString FProblem;
  QMap<QString, Route> FRoutes;
  QString FFolderPrefix;
  std::filesystem::path FFolder;
  QMap<QString, int> FHits;
  QList<QPointer<QSslSocket>> FSockets;
};

}  // namespace ferrolite::test
