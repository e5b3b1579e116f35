// Older versions of the app kept only a session token in the plain preferences. The first start
// of this version turns such a token into an account session, once.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "core/domain/account_session.h"
#include "core/secure_storage/local_store.h"

namespace tervane::app {

// Called when no account session is stored. Returns the session made from the old token (already
// saved under "accountSession"), or nothing when there is no token or it was taken over before.
// Throws StateFailure("无法保存旧账号迁移状态") when the done-flag cannot be saved.
QCoro::Task<std::optional<AccountSession>> takeOverLegacySession(LocalStore& store,
                                                                 QString defaultOrigin);

}  // namespace tervane::app
