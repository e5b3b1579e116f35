// Everything the app remembers between runs: plain preferences and encrypted values, each behind
// its own small interface so that tests can put memory stores in their place.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/secure_storage/preference_store.h"
#include "core/secure_storage/secure_store.h"

namespace tervane::app {

// On desktop systems every encrypted key lives under the app's own namespace.
constexpr bool isDesktopPlatform = true;
QString secureStorageKey(const QString& key);

class LocalStore {
 public:
  LocalStore(std::unique_ptr<PreferenceStore> preferences, std::unique_ptr<SecureStore> secure);

  PreferenceStore& preferences() { return *preferences_; }
  const PreferenceStore& preferences() const { return *preferences_; }
  SecureStore& secure() { return *secure_; }

  QCoro::Task<std::optional<QString>> secret(QString key);
  QCoro::Task<void> putSecret(QString key, QString text);
  QCoro::Task<void> deleteSecret(QString key);

  // The JSON objects stored as one array under `key`; an absent key is the empty list. Throws
  // FormatFailure when the text is not a JSON array of objects.
  QList<nlohmann::ordered_json> readList(const QString& key) const;

  // What can still be used of a stored list: its object elements in stored order; `damaged`
  // tells that elements (or the whole text) could not be read and were left out.
  struct ReadableList {
    QList<nlohmann::ordered_json> objects;
    bool damaged = false;
  };
  ReadableList readReadableList(const QString& key) const;

  // Stores the objects as one JSON array; throws StateFailure("无法保存本地数据") when the
  // preference store could not save it.
  QCoro::Task<void> writeList(QString key, QList<nlohmann::ordered_json> list);

  // Writes one of the user's settings ("mode", "language", "themeMode", "direction",
  // "selection.<direction>"); throws StateFailure with the setting's own message when the
  // preference store could not save it.
  void writeSetting(const QString& key, const QString& value);

 private:
  std::unique_ptr<PreferenceStore> preferences_;
  std::unique_ptr<SecureStore> secure_;
};

}  // namespace tervane::app
