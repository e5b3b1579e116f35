/*
 * Builds an account session from a token kept in the plain preferences and saves it through the
 * encrypted store before setting the done-flag. The order matters: if saving throws, the flag
 * stays unset and a later call tries again.
 */
#include "core/secure_storage/legacy_session.h"

#include "core/failures.h"
#include "core/secure_storage/store_keys.h"

namespace tervane::app {

QCoro::Task<std::optional<AccountSession>> takeOverLegacySession(LocalStore& store,
                                                                 QString defaultOrigin) {
  auto& preferences = store.preferences();
  if (preferences.truth(storeKeys::legacyAccountMigrated).value_or(false)) co_return std::nullopt;
  const auto token = preferences.text(storeKeys::legacyToken).value_or(QString());
  if (token.isEmpty()) co_return std::nullopt;

  // A bare token tells neither e-mail nor user id, so both are left empty.
  AccountSession session(QString(), std::move(defaultOrigin), token, false, std::nullopt);
  auto saving =
      store.putSecret(storeKeys::accountSession, QString::fromStdString(session.toJson().dump()));
  co_await std::move(saving);
  // The old token stays where it is; the flag alone keeps it from being taken over again.
  if (!preferences.setTruth(storeKeys::legacyAccountMigrated, true)) {
    throw StateFailure(QStringLiteral("无法保存旧账号迁移状态"));
  }
  co_return session;
}

}  // namespace tervane::app
