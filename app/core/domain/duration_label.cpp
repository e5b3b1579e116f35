/*
 * Formats a duration as clock text, counting whole seconds and taking negative ones as zero.
 */
#include "core/domain/duration_label.h"

#include <algorithm>

namespace tervane::app {

QString durationLabel(std::chrono::nanoseconds duration) {
  const auto seconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  const auto twoDigits = [](std::int64_t value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
  };
  // 3725 seconds give 1, 62 % 60 = 2 and 5, so "01:02:05".
  return twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' +
         twoDigits(seconds % 60);
}

}  // namespace tervane::app
