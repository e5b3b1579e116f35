// A listener on a free loopback port that records the path of every HTTP request it receives and
// answers none: scene tests use it to see whether a drawn text made the toolkit fetch anything.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace tervane::app::testing {

class LoopbackListener : public QObject {
 public:
  LoopbackListener();

  quint16 port() const { return server_.serverPort(); }
  // "http://127.0.0.1:<port>" + `path`.
  QString url(const QString& path) const;
  // The request paths received so far, in order of arrival.
  const QStringList& paths() const { return paths_; }

 private:
  void readRequest(QTcpSocket* socket);

  QTcpServer server_;
  QStringList paths_;
};

}  // namespace tervane::app::testing
