#include "core/secure_storage/local_store.h"

#include <utility>

#include "core/failures.h"
#include "core/secure_storage/store_keys.h"

namespace tervane::app {
namespace {

// Selections match by prefix because their key ends in a direction; a key not listed here gets the
// general text.
QString settingFailureMessage(const QString& key) {
  if (key == storeKeys::mode) return QStringLiteral("无法保存连接模式");
  if (key == storeKeys::language) return QStringLiteral("无法保存语言设置");
  if (key == storeKeys::themeMode) return QStringLiteral("无法保存主题设置");
  if (key == storeKeys::direction) return QStringLiteral("无法保存线路方向");
  if (key.startsWith(u"selection.")) return QStringLiteral("无法保存节点选择");
  return QStringLiteral("无法保存本地数据");
}

}  // namespace

// The three secret methods apply this themselves, so callers pass the bare key; passing an already
// prefixed one would prefix it twice.
QString secureStorageKey(const QString& key) {
  return isDesktopPlatform ? QStringLiteral("net.zandrivo.tervane.") + key : key;
}

LocalStore::LocalStore(std::unique_ptr<PreferenceStore> preferences,
                       std::unique_ptr<SecureStore> secure)
    : preferences_(std::move(preferences)), secure_(std::move(secure)) {}

QCoro::Task<std::optional<QString>> LocalStore::secret(QString key) {
  // Named tasks: a by-value argument inside a co_await expression may be destroyed twice (GCC 12).
  auto reading = secure_->read(secureStorageKey(key));
  co_return co_await std::move(reading);
}

QCoro::Task<void> LocalStore::putSecret(QString key, QString text) {
  auto writing = secure_->write(secureStorageKey(key), std::move(text));
  co_await std::move(writing);
}

QCoro::Task<void> LocalStore::deleteSecret(QString key) {
  auto removing = secure_->remove(secureStorageKey(key));
  co_await std::move(removing);
}

QList<nlohmann::ordered_json> LocalStore::readList(const QString& key) const {
  const auto text = preferences_->text(key).value_or(QStringLiteral("[]"));
  // With exceptions turned off, a syntax error gives a discarded value, which is no array and so
  // ends in the FormatFailure below.
  const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
  const auto bad = [&key] {
    return FormatFailure(QStringLiteral("stored \"%1\" is not a JSON array of objects").arg(key));
  };
  if (!json.is_array()) throw bad();
  QList<nlohmann::ordered_json> objects;
  objects.reserve(static_cast<qsizetype>(json.size()));
  for (const auto& element : json) {
    if (!element.is_object()) throw bad();
    objects.append(element);
  }
  return objects;
}

LocalStore::ReadableList LocalStore::readReadableList(const QString& key) const {
  const auto text = preferences_->text(key).value_or(QStringLiteral("[]"));
  const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
  ReadableList list;
  if (!json.is_array()) {
    list.damaged = true;
    return list;
  }
  for (const auto& element : json) {
    if (element.is_object()) {
      list.objects.append(element);
    } else {
      list.damaged = true;
    }
  }
  return list;
}

// Nothing here suspends; a failure is kept in the task and surfaces when the caller awaits it.
QCoro::Task<void> LocalStore::writeList(QString key, QList<nlohmann::ordered_json> list) {
  auto array = nlohmann::ordered_json::array();
  for (auto& object : list) array.push_back(std::move(object));
  if (!preferences_->setText(key, QString::fromStdString(array.dump()))) {
    throw StateFailure(QStringLiteral("无法保存本地数据"));
  }
  co_return;
}

void LocalStore::writeSetting(const QString& key, const QString& value) {
  if (!preferences_->setText(key, value)) throw StateFailure(settingFailureMessage(key));
}

}  // namespace tervane::app
