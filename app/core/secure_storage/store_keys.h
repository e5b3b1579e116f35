// The keys under which the app keeps its values.
#pragma once

#include <QString>

#include "core/domain/enums.h"

namespace tervane::app::storeKeys {

// Encrypted store (before secureStorageKey adds the namespace).
inline const QString accountSession = QStringLiteral("accountSession");
inline const QString officialSubscription = QStringLiteral("officialSubscription");
inline const QString linkSubscription = QStringLiteral("linkSubscription");
// The stored text differs from the constant's name. Existing values are found by the text, so only
// the constant can be renamed freely.
inline const QString apiDeviceId = QStringLiteral("apiDeviceIdV1");

// Preferences.
inline const QString themeMode = QStringLiteral("themeMode");
inline const QString language = QStringLiteral("language");
inline const QString mode = QStringLiteral("mode");
inline const QString direction = QStringLiteral("direction");
inline const QString active = QStringLiteral("active");
inline const QString journeys = QStringLiteral("journeys");
inline const QString speedHistory = QStringLiteral("speedHistory");
// Only read, by takeOverLegacySession, which leaves the entry in place.
inline const QString legacyToken = QStringLiteral("auth_token");
// Set after the new session was saved; an absent flag counts as false.
inline const QString legacyAccountMigrated = QStringLiteral("legacyAccountMigrated");
inline const QString apiEndpoints = QStringLiteral("apiEndpoints");

// settingFailureMessage in local_store.cpp recognises these keys by the same "selection." prefix,
// so the two must change together.
inline QString selection(Direction forDirection) {
  return QStringLiteral("selection.") + enumName(forDirection);
}

}  // namespace tervane::app::storeKeys
