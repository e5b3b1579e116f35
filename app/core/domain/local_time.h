// Date-times in stored records: ISO 8601 text of the local time, without a zone suffix.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tervane::app {

// "2026-03-01T08:05:09.250": the local time to the millisecond.
QString localIsoText(const QDateTime& time);

// ISO 8601 text with or without milliseconds; a zone suffix ("Z", "+08:00") is honoured and the
// result turned into local time. None when the text is not such a date-time.
std::optional<QDateTime> parseIsoTime(const QString& text);

}  // namespace tervane::app
