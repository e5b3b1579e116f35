// Keeps secrets of any size over a store whose entries are small (the Windows credential store
// holds at most 2,560 bytes per credential). A value up to kInlineLimit bytes of UTF-8 goes to the
// inner store as it is. A larger one is sealed (sealed_box.h) into a file of `folder` under a
// random key, and only that key goes to the inner store, under "<key>/file-key". Callers see the
// same keys either way.
//
// The inner entry under the caller's key wins over a file: a large value is written file first
// and then its small predecessor removed, a small one is written before the file goes, so a write
// cut short leaves either the old or the new value readable. A file's key is kept across
// rewrites, so replacing the file never leaves it under a key the store does not hold.
#pragma once

#include <memory>

#include "core/secure_storage/secure_store.h"

namespace tervane::app {

class LargeValueSecureStore : public SecureStore {
 public:
  static constexpr qsizetype kInlineLimit = 2000;

  LargeValueSecureStore(std::unique_ptr<SecureStore> inner, QString folder);

  // "<the folder of the preference file>/sealed"
  static QString defaultFolder();

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // Where the value under `key` is sealed when it is large.
  QString filePath(const QString& key) const;

 private:
  QCoro::Task<void> writeSealed(QString key, QByteArray plain);
  QCoro::Task<void> dropSealed(QString key);

  std::unique_ptr<SecureStore> inner_;
  QString folder_;
};

}  // namespace tervane::app
