/*
 * Accepts connections on a loopback port that the system picks, notes the path from the request
 * line and then aborts the connection, so the client gets no response.
 */
#include "ui/loopback_listener.h"

#include <QTcpSocket>

namespace tervane::app::testing {

LoopbackListener::LoopbackListener() {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      socket->setParent(this);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
  });
}

QString LoopbackListener::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + path;
}

void LoopbackListener::readRequest(QTcpSocket* socket) {
  // Nothing is consumed until a whole line has arrived; the next readyRead tries again with the
  // longer buffer.
  if (!socket->canReadLine()) return;
  // "GET /path HTTP/1.1"
  const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
  paths_.append(words.size() >= 2 ? QString::fromUtf8(words[1]) : QString());
  socket->disconnect(this);
  socket->abort();
}

}  // namespace tervane::app::testing
