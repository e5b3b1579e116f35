/*
 * Writes and reads the stored time text. Both directions end in local time, and text without a
 * zone is taken as local.
 */
#include "core/domain/local_time.h"

namespace tervane::app {

QString localIsoText(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseIsoTime(const QString& text) {
  auto time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time.toLocalTime();
}

}  // namespace tervane::app
