#include "core/secure_storage/large_value_secure_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/failures.h"
#include "core/secure_storage/sealed_box.h"
#include "core/secure_storage/settings_preference_store.h"

namespace tervane::app {
namespace {

QString fileKeyName(const QString& key) {
  return key + QStringLiteral("/file-key");
}

// The key as stored in the inner store, or nothing when it is absent or not a key at all.
std::optional<QByteArray> decodeFileKey(const std::optional<QString>& stored) {
  if (!stored) return std::nullopt;
  auto decoded =
      QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != sealing::kKeySize) return std::nullopt;
  return std::move(decoded.decoded);
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

LargeValueSecureStore::LargeValueSecureStore(std::unique_ptr<SecureStore> inner, QString folder)
    : inner_(std::move(inner)), folder_(std::move(folder)) {}

QString LargeValueSecureStore::defaultFolder() {
  return QFileInfo(SettingsPreferenceStore::defaultPath()).path() + QStringLiteral("/sealed");
}

QString LargeValueSecureStore::filePath(const QString& key) const {
  // A name that is safe on every file system and tells nothing about the key.
  const auto digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
  return folder_ + u'/' + QString::fromLatin1(digest.left(16).toHex()) + QStringLiteral(".sealed");
}

// Awaited calls are bound to a named task first: their by-value arguments would otherwise be
// temporaries of the co_await expression, which GCC 12 may destroy twice.
QCoro::Task<std::optional<QString>> LargeValueSecureStore::read(QString key) {
  auto readingInline = inner_->read(key);
  auto small = co_await std::move(readingInline);
  if (small) co_return small;
  auto readingFileKey = inner_->read(fileKeyName(key));
  const auto stored = co_await std::move(readingFileKey);
  if (!stored) co_return std::nullopt;
  const auto fileKey = decodeFileKey(stored);
  if (!fileKey) throw FormatFailure(QStringLiteral("本地加密数据已损坏，无法读取"));

  QFile file(filePath(key));
  if (!file.open(QIODevice::ReadOnly)) {
    // The key was saved but the first file under it never was: nothing was stored.
    if (!file.exists()) co_return std::nullopt;
    throw StateFailure(QStringLiteral("无法读取本地加密数据：%1").arg(file.errorString()));
  }
  const auto sealed = file.readAll();
  co_return QString::fromUtf8(sealing::open(*fileKey, key.toUtf8(), sealed));
}

QCoro::Task<void> LargeValueSecureStore::write(QString key, QString value) {
  auto plain = value.toUtf8();
  if (plain.size() <= kInlineLimit) {
    auto writing = inner_->write(key, std::move(value));
    co_await std::move(writing);
    auto dropping = dropSealed(std::move(key));
    co_await std::move(dropping);
    co_return;
  }
  auto sealing = writeSealed(key, std::move(plain));
  co_await std::move(sealing);
  auto removingInline = inner_->remove(std::move(key));
  co_await std::move(removingInline);
}

QCoro::Task<void> LargeValueSecureStore::remove(QString key) {
  auto removing = inner_->remove(key);
  co_await std::move(removing);
  auto dropping = dropSealed(std::move(key));
  co_await std::move(dropping);
}

QCoro::Task<void> LargeValueSecureStore::writeSealed(QString key, QByteArray plain) {
  auto keyName = fileKeyName(key);
  auto reading = inner_->read(keyName);
  const auto stored = co_await std::move(reading);
  // A key that does not decode protects nothing readable; a new one replaces it.
  auto fileKey = decodeFileKey(stored);
  if (!fileKey) {
    fileKey = sealing::newKey();
    auto encoded = QString::fromLatin1(fileKey->toBase64());
    auto writing = inner_->write(std::move(keyName), std::move(encoded));
    co_await std::move(writing);
  }
  const auto sealed = sealing::seal(*fileKey, key.toUtf8(), plain);

  const auto failed = [](const QString& reason) {
    return StateFailure(QStringLiteral("无法保存本地加密数据：%1").arg(reason));
  };
  if (!QDir().mkpath(folder_)) throw failed(folder_);
  QFile::setPermissions(folder_, kOwnerOnly | QFileDevice::ExeOwner);
  QSaveFile file(filePath(key));
  if (!file.open(QIODevice::WriteOnly)) throw failed(file.errorString());
  file.setPermissions(kOwnerOnly);
  if (file.write(sealed) != sealed.size() || !file.commit()) throw failed(file.errorString());
}

QCoro::Task<void> LargeValueSecureStore::dropSealed(QString key) {
  QFile file(filePath(key));
  if (file.exists() && !file.remove()) {
    throw StateFailure(QStringLiteral("无法删除本地加密数据：%1").arg(file.errorString()));
  }
  auto removing = inner_->remove(fileKeyName(key));
  co_await std::move(removing);
}

}  // namespace tervane::app
