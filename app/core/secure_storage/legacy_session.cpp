#include "core/secure_storage/legacy_session.h"

#include "core/failures.h"
#include "core/secure_storage/store_keys.h"

namespace tervane::app {

std::optional<AccountSession> legacySessionToTakeOver(const PreferenceStore& preferences,
                                                      const QString& defaultOrigin) {
  if (preferences.truth(storeKeys::legacyAccountMigrated).value_or(false)) return std::nullopt;
  const auto token = preferences.text(storeKeys::legacyToken).value_or(QString());
  if (token.isEmpty()) return std::nullopt;
  return AccountSession(QString(), defaultOrigin, token, false, std::nullopt);
}

QCoro::Task<void> recordLegacyTakeOver(LocalStore& store, AccountSession session) {
  auto saving =
      store.putSecret(storeKeys::accountSession, QString::fromStdString(session.toJson().dump()));
  co_await std::move(saving);
  // The old token stays where it is; the flag alone keeps it from being taken over again.
  if (!store.preferences().setTruth(storeKeys::legacyAccountMigrated, true)) {
    throw StateFailure(QStringLiteral("无法保存旧账号迁移状态"));
  }
}

QCoro::Task<std::optional<AccountSession>> takeOverLegacySession(LocalStore& store,
                                                                 QString defaultOrigin) {
  auto session = legacySessionToTakeOver(store.preferences(), defaultOrigin);
  if (!session) co_return std::nullopt;
  auto recording = recordLegacyTakeOver(store, *session);
  co_await std::move(recording);
  co_return session;
}

}  // namespace tervane::app
