// Preferences in an INI file through QSettings.
#pragma once

#include <QSettings>
#include <QVariant>

#include "core/secure_storage/preference_store.h"

namespace tervane::app {

class SettingsPreferenceStore : public PreferenceStore {
 public:
  explicit SettingsPreferenceStore(const QString& iniPath);

  // "<the app's configuration folder>/preferences.ini"
  static QString defaultPath();

  std::optional<QString> text(const QString& key) const override;
  std::optional<bool> truth(const QString& key) const override;
  bool setText(const QString& key, const QString& value) override;
  bool setTruth(const QString& key, bool value) override;
  bool remove(const QString& key) override;

 private:
  // Saves the change of `key` to `value` (an invalid value removes it). A change that did not
  // reach the file is taken back, so memory and file agree again.
  bool change(const QString& key, const QVariant& value);
  bool fileHolds(const QString& key, const QVariant& value) const;

  QString path_;
  mutable QSettings settings_;
};

}  // namespace tervane::app
