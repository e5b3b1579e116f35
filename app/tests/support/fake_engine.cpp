// A stand-in for the engine program in launch tests. The first argument picks how it behaves:
//   old-protocol  serve the bootstrap port, answering every call with a status record of
//                 protocol version 2
//   checks-later  serve it as a connected engine whose self-check's findings ("checks") are in
//                 the status from the fifth call on
//   cancel        end at once with PowerShell's "canceled by the user" error text
//   fail          end at once with code 3 and a two-line error text
//   silent        never answer (ends on SIGTERM, or by itself after a minute)
//   scripted      serve the bootstrap port in our protocol, answering every call with the state
//                 written in the state file (the fifth argument) at that moment, or with HTTP 500
//                 when it says "fail"; each answer adds a line to <state file>.calls
// Then come the engine's arguments, --bootstrap <file>, and optionally a file to which the modes
// that keep running write their process id, so that tests can end them.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

namespace {

constexpr int kLifetimeMs = 60'000;

// The state the test wrote, or "disconnected" before it wrote one.
QByteArray scriptedState(const QString& stateFile) {
  QFile file(stateFile);
  if (!file.open(QIODevice::ReadOnly)) return "disconnected";
  return file.readAll().trimmed();
}

QByteArray httpReply(const QByteArray& status, const QByteArray& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray statusReply(int protocolVersion, const QByteArray& state) {
  const nlohmann::json record = {{"available", true},
                                 {"protocolVersion", protocolVersion},
                                 {"startedAt", 0},
                                 {"state", state.toStdString()}};
  return httpReply("200 OK",
                   QByteArray::fromStdString(nlohmann::json{{"result", record}}.dump() + "\n"));
}

// Serves the bootstrap port; `replyOf` gives the whole HTTP reply to the n-th call (counted from
// 1).
int serve(const QString& bootstrapPath, const std::function<QByteArray(int)>& replyOf) {
  QFile file(bootstrapPath);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const auto bootstrap = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  file.close();
  file.remove();
  if (!bootstrap.is_object()) return 1;

  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, bootstrap.value("port", quint16{0}))) return 1;
  int calls = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&server, &calls, &replyOf] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &calls, &replyOf] {
        const QByteArray head = socket->peek(1 << 16);
        const auto headEnd = head.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const auto lengthAt = head.toLower().indexOf("content-length:");
        const int length =
            lengthAt < 0 ? 0
                         : head.mid(lengthAt + 15, head.indexOf("\r\n", lengthAt) - lengthAt - 15)
                               .trimmed()
                               .toInt();
        if (head.size() < headEnd + 4 + length) return;
        socket->readAll();
        socket->write(replyOf(++calls));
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
  if (mode == QLatin1String("old-protocol")) {
    return serve(bootstrap, [](int) { return statusReply(2, "disconnected"); });
  }
  if (mode == QLatin1String("checks-later")) {
    return serve(bootstrap, [](int call) {
      const QByteArray checks = call >= 5 ? R"("checks":{"dns":"ok","ipv6":"ok","tcp":"ok"},)" : "";
      return httpReply("200 OK",
                       R"({"result":{"available":true,)" + checks +
                           R"("protocolVersion":1,"startedAt":1700000000000,"state":"connected"}})"
                           "\n");
    });
  }
  if (mode == QLatin1String("scripted")) {
    const QString stateFile = args.value(5);
    return serve(bootstrap, [stateFile](int) {
      const QByteArray state = scriptedState(stateFile);
      QFile calls(stateFile + QStringLiteral(".calls"));
      if (calls.open(QIODevice::Append)) calls.write(state + "\n");
      return state == "fail" ? httpReply("500 Internal Server Error", "{}\n")
                             : statusReply(1, state);
    });
  }
  return 2;
}
