#include "core/secure_storage/settings_preference_store.h"

#include <QStandardPaths>

namespace tervane::app {

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : settings_(iniPath, QSettings::IniFormat) {}

QString SettingsPreferenceStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.ini");
}

std::optional<QString> SettingsPreferenceStore::text(const QString& key) const {
  const auto value = settings_.value(key);
  if (!value.isValid()) return std::nullopt;
  // An unquoted text with commas, written by hand, reads back as a list.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',');
  return value.toString();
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
  settings_.setValue(key, value);
  return flushed();
}

bool SettingsPreferenceStore::setTruth(const QString& key, bool value) {
  settings_.setValue(key, value);
  return flushed();
}

bool SettingsPreferenceStore::remove(const QString& key) {
  settings_.remove(key);
  return flushed();
}

bool SettingsPreferenceStore::flushed() {
  settings_.sync();
  return settings_.status() == QSettings::NoError;
}

}  // namespace tervane::app
