// Secrets in the platform's credential store through qtkeychain (Credential Manager on Windows,
// the Secret Service on Linux). No clear-text fallback: without a credential store, every
// operation fails.
#pragma once

#include "core/secure_storage/secure_store.h"

namespace tervane::app {

class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("tervane"));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString service_;
};

}  // namespace tervane::app
