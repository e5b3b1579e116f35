// A stand-in for the engine program in launch tests. The first argument picks how it behaves:
//   old-protocol  serve the bootstrap port, answering every call with a status record of
//                 protocol version 2
//   cancel        end at once with PowerShell's "canceled by the user" error text
//   fail          end at once with code 3 and a two-line error text
//   silent        never answer (ends on SIGTERM, or by itself after a minute)
// Then come the engine's arguments, --bootstrap <file>, and optionally a file to which the modes
// that keep running write their process id, so that tests can end them.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

constexpr int kLifetimeMs = 60'000;

int serveOldProtocol(const QString& bootstrapPath) {
  QFile file(bootstrapPath);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const auto bootstrap = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  file.close();
  file.remove();
  if (!bootstrap.is_object()) return 1;

  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, bootstrap.value("port", quint16{0}))) return 1;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (!socket->peek(1 << 16).contains("\r\n\r\n")) return;
        socket->readAll();
        const QByteArray body =
            R"({"result":{"available":true,"protocolVersion":2,"startedAt":0,"state":"disconnected"}})"
            "\n";
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  QTimer::singleShot(kLifetimeMs, qApp, &QCoreApplication::quit);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  const QString bootstrap = args.value(3);
  if (mode == QLatin1String("cancel")) {
    std::fputs(
        "Start-Process : This command cannot be run due to the error: The operation was canceled "
        "by the user.\n",
        stderr);
    return 1;
  }
  if (mode == QLatin1String("fail")) {
    std::fputs("  engine could not start  \r\nsecond line\r\n", stderr);
    return 3;
  }
  if (const QString pidFile = args.value(4);
      !pidFile.isEmpty() && mode != "cancel" && mode != "fail") {
    QFile file(pidFile);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray::number(QCoreApplication::applicationPid()));
  }
  if (mode == QLatin1String("silent")) {
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
  }
  if (mode == QLatin1String("old-protocol")) return serveOldProtocol(bootstrap);
  return 2;
}
