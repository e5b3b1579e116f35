// Which of the two languages the interface speaks for the user's language setting.
#pragma once

#include <QString>

#include "core/domain/enums.h"

namespace tervane::app {

// True for `en`, false for `zh`; for `system`, true unless `systemLocaleName` (a BCP 47 or POSIX
// locale name such as "zh-Hant-TW" or "zh_CN") names Chinese once deprecated language codes are
// replaced by their current ones.
bool isEnglishFor(AppLanguage language, const QString& systemLocaleName);

// The operating system's current locale name, as Qt reads it.
QString systemLocaleName();

}  // namespace tervane::app
