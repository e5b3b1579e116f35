#include "core/secure_storage/settings_preference_store.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace tervane::app {
namespace {

std::optional<QString> textIn(const QSettings& settings, const QString& key) {
  const auto value = settings.value(key);
  if (!value.isValid()) return std::nullopt;
  // An unquoted text with commas, written by hand, reads back as a list.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',');
  return value.toString();
}

void put(QSettings& settings, const QString& key, const QVariant& value) {
  if (value.isValid()) {
    settings.setValue(key, value);
  } else {
    settings.remove(key);
  }
}

}  // namespace

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : path_(iniPath), settings_(iniPath, QSettings::IniFormat) {}

QString SettingsPreferenceStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.ini");
}

std::optional<QString> SettingsPreferenceStore::text(const QString& key) const {
  return textIn(settings_, key);
}

std::optional<bool> SettingsPreferenceStore::truth(const QString& key) const {
  const auto value = settings_.value(key);
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const auto text = value.toString();
  if (text == u"true") return true;
  if (text == u"false") return false;
  return std::nullopt;
}

bool SettingsPreferenceStore::setText(const QString& key, const QString& value) {
  return change(key, value);
}

bool SettingsPreferenceStore::setTruth(const QString& key, bool value) {
  return change(key, value);
}

bool SettingsPreferenceStore::remove(const QString& key) {
  return change(key, QVariant());
}

bool SettingsPreferenceStore::change(const QString& key, const QVariant& value) {
  const auto previous = settings_.value(key);
  put(settings_, key, value);
  settings_.sync();
  if (fileHolds(key, value)) return true;
  put(settings_, key, previous);
  return false;
}

// QSettings keeps the first error it met for the object's whole life (a damaged line read at
// start counts), and objects on one path share their unsaved changes, so neither its status nor a
// second QSettings on the file tells whether this write reached the disk. A copy of the file
// under another name is read from disk; it is made beside the file, since the temporary folder
// may be full or read-only while the preference folder is fine.
bool SettingsPreferenceStore::fileHolds(const QString& key, const QVariant& value) const {
  QFile file(path_);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) {
    bytes = file.readAll();
  } else if (file.exists()) {
    return false;
  }
  QTemporaryFile copy(path_ + QStringLiteral(".check-XXXXXX"));
  if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) return false;
  const QSettings onDisk(copy.fileName(), QSettings::IniFormat);
  if (!value.isValid()) return !onDisk.contains(key);
  return textIn(onDisk, key) == value.toString();
}

}  // namespace tervane::app
