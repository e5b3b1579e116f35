// The plain preference store: texts and truth values by key. Everything is loaded when the store
// is opened, so reads are immediate; every write reports whether it reached the disk.
#pragma once

#include <QString>
#include <optional>

namespace tervane::app {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual std::optional<QString> text(const QString& key) const = 0;
  virtual std::optional<bool> truth(const QString& key) const = 0;

  [[nodiscard]] virtual bool setText(const QString& key, const QString& value) = 0;
  [[nodiscard]] virtual bool setTruth(const QString& key, bool value) = 0;
  [[nodiscard]] virtual bool remove(const QString& key) = 0;
};

}  // namespace tervane::app
