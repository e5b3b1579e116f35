// Preferences in an INI file through QSettings.
#pragma once

#include <QSettings>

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
  bool flushed();
  mutable QSettings settings_;
};

}  // namespace tervane::app
