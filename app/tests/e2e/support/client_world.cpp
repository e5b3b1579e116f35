/*
 * Gives end-to-end programs their view of the sandbox. Only load() builds a ClientWorld, and only
 * after the root, state file and namespace checks pass, so the functions that take one rely on
 * those checks. Values looked up in the state feed both the admin socket path and the Shadowsocks
 * node, which globalProfile() then turns into profile JSON. The calls block: admin() waits on its
 * socket directly, while fetch() spins a nested event loop and so needs a running Qt application
 * object.
 */
#include "e2e/support/client_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/domain/enums.h"

namespace tervane::app::testing {

namespace {

// Device and inode identify a namespace, since the two paths differ in text even when they lead to
// the same one. A path that cannot be read counts as different, so load() refuses.
bool sameNamespace(const QString& a, const QString& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.toLocal8Bit().constData(), &first) != 0) return false;
  if (::stat(b.toLocal8Bit().constData(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::optional<ClientWorld> ClientWorld::load(QString& why) {
  if (::geteuid() != 0) {
    why = QStringLiteral("needs root (network namespaces, TUN device)");
    return std::nullopt;
  }
  const char* state = std::getenv("TERVANE_SANDBOX_STATE");
  if (state == nullptr || *state == '\0') {
    why = QStringLiteral("TERVANE_SANDBOX_STATE is not set");
    return std::nullopt;
  }
  QString jsonPath = QString::fromLocal8Bit(state);
  // A state of "/run/w.env" is read from "/run/w.json"; a path without that suffix just gets
  // ".json" appended.
  if (jsonPath.endsWith(QStringLiteral(".env"))) jsonPath.chop(4);
  jsonPath += QStringLiteral(".json");
  QFile file(jsonPath);
  if (!file.open(QIODevice::ReadOnly)) {
    why = QStringLiteral("the sandbox world is not up (no %1)").arg(jsonPath);
    return std::nullopt;
  }
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // one check covers both broken JSON and a wrong top-level type.
  auto values = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  if (!values.is_object()) {
    why = QStringLiteral("unreadable %1").arg(jsonPath);
    return std::nullopt;
  }
  ClientWorld world(std::move(values));
  // The engine changes routes of the namespace it runs in: never the machine's own.
  const QString client = world["NS_CLIENT"];
  if (client.isEmpty() ||
      !sameNamespace(QStringLiteral("/proc/self/ns/net"), QStringLiteral("/run/netns/") + client)) {
    why = QStringLiteral(
        "not inside the sandbox's client namespace (run through sandbox/world exec)");
    return std::nullopt;
  }
  return world;
}

QString ClientWorld::operator[](const char* key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return {};
  if (found->is_string()) return QString::fromStdString(found->get<std::string>());
  // Numbers come out as their JSON text, 8388 as "8388", so a port may be stored as a number or a
  // string and toInt() still works.
  return QString::fromStdString(found->dump());
}

nlohmann::json ClientWorld::admin(const QByteArray& method, const QByteArray& path,
                                  const nlohmann::json& body) const {
  QLocalSocket socket;
  socket.connectToServer((*this)["ADMIN_SOCKET"]);
  if (!socket.waitForConnected(5000)) throw std::runtime_error("sandbox admin: cannot connect");
  const QByteArray content = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
  socket.write(method + " " + path + " HTTP/1.1\r\nHost: admin\r\nConnection: close\r\n" +
               (content.isEmpty() ? QByteArray() : "Content-Type: application/json\r\n") +
               "Content-Length: " + QByteArray::number(content.size()) + "\r\n\r\n" + content);
  if (!socket.waitForBytesWritten(5000)) throw std::runtime_error("sandbox admin: cannot write");
  QByteArray answer;
  const QDeadlineTimer deadline(20000);
  // "Connection: close" makes the peer's hang-up the end of the answer. Bytes may still be
  // buffered after it, hence the second condition.
  while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
    if (deadline.hasExpired()) throw std::runtime_error("sandbox admin: no answer within 20 s");
    if (socket.bytesAvailable() == 0) socket.waitForReadyRead(200);
    answer += socket.readAll();
  }
  const qsizetype split = answer.indexOf("\r\n\r\n");
  // The prefix accepts any 2xx status: 204 passes, 404 throws with the start of the answer as the
  // message.
  if (split < 0 || !(answer.startsWith("HTTP/1.1 2") || answer.startsWith("HTTP/1.0 2"))) {
    throw std::runtime_error("sandbox admin: failed: " + answer.left(200).toStdString());
  }
  const QByteArray answered = answer.mid(split + 4).trimmed();
  if (answered.isEmpty()) return nullptr;
  auto parsed = nlohmann::json::parse(answered.toStdString(), nullptr, false);
  if (parsed.is_discarded()) throw std::runtime_error("sandbox admin: the answer is not JSON");
  return parsed;
}

ProxyNode sandboxShadowsocksNode(const ClientWorld& world) {
  ProxyNodeFields f;
  f.id = QStringLiteral("ss");
  f.name = QStringLiteral("新加坡 SS 01");
  f.type = QStringLiteral("ss");
  f.server = world["SS_HOST"];
  f.port = world["SS_PORT"].toInt();
  f.password = world["SS_PASSWORD"];
  f.method = world["SS_CIPHER"];
  return ProxyNode(f);
}

QString globalProfile(const ProxyNode& node) {
  // The ordered type writes keys in the order given here; plain nlohmann::json would sort them.
  const nlohmann::ordered_json profile{{"mode", enumName(ProxyMode::global).toStdString()},
                                       {"direction", enumName(Direction::out).toStdString()},
                                       {"selected", node.id().toStdString()},
                                       {"nodes", nlohmann::ordered_json::array({node.toEngine()})}};
  return QString::fromStdString(profile.dump());
}

QString fetch(const QString& url, int proxyPort) {
  QNetworkAccessManager manager;
  manager.setProxy(proxyPort > 0
                       ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                       static_cast<quint16>(proxyPort))
                       : QNetworkProxy(QNetworkProxy::NoProxy));
  // Declared after the manager, its parent, so the reply is deleted first and not twice.
  std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(std::chrono::seconds(20), &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  // After a timeout the reply has no error yet, so being unfinished must be checked separately.
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) return {};
  return QString::fromUtf8(reply->readAll()).trimmed();
}

}  // namespace tervane::app::testing
