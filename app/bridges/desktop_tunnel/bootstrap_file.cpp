/*
 * Prepares what the engine needs at its start: a port, a random token, and a file in a private
 * directory that carries both. The caller makes the port and token, joins them with
 * bootstrapJson() and passes the text to BootstrapFile::create(). The returned object owns the
 * file and directory, so it must live until the engine has read them.
 */
#include "bridges/desktop_tunnel/bootstrap_file.h"

#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/failures.h"

namespace tervane::app {

namespace {

const QString kCannotPrepare = QStringLiteral("无法准备加速引擎启动文件");

}  // namespace

quint16 freeLoopbackPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) {
    throw NetworkFailure(server.errorString());
  }
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

QString hexOf(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex());
}

QString newBootstrapToken() {
  QByteArray bytes(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) !=
      1) {
    throw StateFailure(QStringLiteral("无法生成加速引擎令牌"));
  }
  return hexOf(bytes);
}

std::string bootstrapJson(const QString& token, quint16 port, qint64 parent) {
  // The ordered variant keeps insertion order; plain nlohmann::json would sort the keys.
  nlohmann::ordered_json object;
  object["token"] = token.toStdString();
  object["port"] = port;
  object["parent"] = parent;
  return object.dump();
}

std::unique_ptr<BootstrapFile> BootstrapFile::create(const QString& temporaryRoot,
                                                     const std::string& content) {
  QTemporaryDir made(temporaryRoot + QStringLiteral("/tervane-tun-XXXXXX"));
  if (!made.isValid()) throw StateFailure(kCannotPrepare);
  // `made` is destroyed when this function returns and would take the directory with it; the
  // BootstrapFile below becomes the owner instead.
  made.setAutoRemove(false);
  std::unique_ptr<BootstrapFile> bootstrap(new BootstrapFile(made.path()));
  // mkdtemp already makes the directory owner-only; say so explicitly for other systems.
  QFile::setPermissions(bootstrap->directory_,
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QFile file(bootstrap->filePath());
  // NewOnly refuses a file that already exists, and the flush brings out write errors before the
  // path is handed on.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
      file.write(content.data(), static_cast<qint64>(content.size())) !=
          static_cast<qint64>(content.size()) ||
      !file.flush()) {
    throw StateFailure(kCannotPrepare);  // the destructor removes what was made
  }
  file.close();
  return bootstrap;
}

BootstrapFile::~BootstrapFile() {
  if (QFile::exists(filePath())) QFile::remove(filePath());
  // rmdir removes an empty directory only, so one that holds anything else stays.
  if (QDir(directory_).exists()) QDir().rmdir(directory_);
}

QString BootstrapFile::filePath() const {
  return directory_ + QStringLiteral("/bootstrap.json");
}

QString BootstrapFile::path() const {
  return QDir::toNativeSeparators(filePath());
}

}  // namespace tervane::app
