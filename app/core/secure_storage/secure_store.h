// The encrypted key-value store: texts by key, read, written and deleted asynchronously. Reading
// an absent key gives nothing; failures of the platform store are thrown as they come.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace tervane::app {

class SecureStore {
 public:
  virtual ~SecureStore() = default;

  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace tervane::app
