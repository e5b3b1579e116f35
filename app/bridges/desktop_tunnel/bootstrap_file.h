// The private bootstrap the app hands to the engine: a loopback port that was free a moment ago,
// a secret token, and the file carrying both with the app's process id.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>

namespace tervane::app {

// Binds 127.0.0.1 port 0, reads the port the system chose and closes the socket again.
quint16 freeLoopbackPort();

// Lowercase hexadecimal digits, two per byte.
QString hexOf(const QByteArray& bytes);

// 32 bytes from the cryptographically secure random source, as 64 hexadecimal digits.
QString newBootstrapToken();

// The bootstrap object with its keys in the order "token", "port", "parent".
std::string bootstrapJson(const QString& token, quint16 port, qint64 parent);

// A fresh private directory ("tervane-tun-" prefix, owner-only) holding "bootstrap.json"
// (owner-only). Destroying it deletes the file if it is still there, then the directory.
class BootstrapFile {
 public:
  // Fails with a StateFailure when the directory or the file cannot be made.
  static std::unique_ptr<BootstrapFile> create(const QString& temporaryRoot,
                                               const std::string& content);
  ~BootstrapFile();
  BootstrapFile(const BootstrapFile&) = delete;
  BootstrapFile& operator=(const BootstrapFile&) = delete;

  // In the platform's own separators, as handed to the engine.
  QString path() const;
  const QString& directory() const noexcept { return directory_; }

 private:
  explicit BootstrapFile(QString directory) : directory_(std::move(directory)) {}
  QString filePath() const;

  QString directory_;
};

}  // namespace tervane::app
