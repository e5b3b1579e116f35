// Older versions of the app kept only a session token in the plain preferences. The first start
// of this version turns such a token into an account session, once.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "core/domain/account_session.h"
#include "core/secure_storage/local_store.h"

namespace tervane::app {

// Called when no account session is stored: the session made from the old token, or nothing when
// there is no token or it was taken over before.
std::optional<AccountSession> legacySessionToTakeOver(const PreferenceStore& preferences,
                                                      const QString& defaultOrigin);

// Saves the taken-over session under "accountSession" and sets the done-flag. Throws the
// encrypted store's failure, or StateFailure("无法保存旧账号迁移状态") when the flag cannot be
// saved; the caller keeps the session either way, since the token in it is still good.
QCoro::Task<void> recordLegacyTakeOver(LocalStore& store, AccountSession session);

// Both steps: the session made from the old token (already saved), or nothing.
QCoro::Task<std::optional<AccountSession>> takeOverLegacySession(LocalStore& store,
                                                                 QString defaultOrigin);

}  // namespace tervane::app
