// A journey is one finished connection, recorded when the tunnel reports its end, plus the
// pending record that keeps a running connection's start across restarts of the app.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

struct Journey {
  QString id;         // the start time's ISO 8601 text, unique per connection
  QString nodeId;     // node id at connect time, or the selection ("auto")
  QString nodeName;   // may be empty; "自动选择" for an automatic selection
  int direction = 1;  // 1 for out, 0 for home
  QDateTime started;
  QDateTime ended;
  bool endObserved = false;  // `ended` is our own clock: the tunnel reported no end
  QString feedback;

  std::chrono::milliseconds duration() const;
  // "HH:MM:SS", a negative duration as "00:00:00".
  QString durationText() const;

  nlohmann::ordered_json toJson() const;
  // Throws FormatFailure when a required key is missing or of the wrong type, or a time does
  // not parse.
  static Journey fromJson(const nlohmann::json& json);

  bool operator==(const Journey&) const = default;
};

// The running connection as kept under the preference "active": "id", "name", "oversea" and,
// once connected, "started". Unknown keys and types are kept as they are.
struct PendingJourney {
  nlohmann::ordered_json record;

  // At connect time: the shown node's id (or the selection when none), "自动选择" for an
  // automatic selection, else the node's name (empty when none).
  static PendingJourney begin(const QString& id, const QString& name, bool oversea);
  // The tunnel connected without a pending record: the selection, chosen automatically.
  static PendingJourney automatic(const QString& selection, bool oversea);

  bool hasStart() const;
  // A "started" is there but does not read back as a time: the record can never end a journey.
  bool startUnreadable() const;
  void setStarted(const QDateTime& started);
};

// The start of a connection from a "connected" status: the status's "startedAt" (milliseconds
// since the epoch) when given, else the start already known, else now.
QDateTime connectionStart(std::optional<qint64> startedAtMs, const std::optional<QDateTime>& known,
                          const QDateTime& now);

// The journey a pending record becomes when the tunnel reports the end: `endedAtMs` is the
// status's "endedAt" when given (else `now` is the end, observed by us). None without a start.
std::optional<Journey> finishJourney(const PendingJourney& pending, std::optional<qint64> endedAtMs,
                                     const QDateTime& now);

// The list with `journey` in front, unless one with its id is already there; newest first, at
// most 100.
QList<Journey> withJourney(QList<Journey> journeys, const Journey& journey);

inline constexpr int kMaxJourneys = 100;

}  // namespace tervane::app
