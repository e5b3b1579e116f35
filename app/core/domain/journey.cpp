/*
 * Carries a connection from its start to an entry in the journey list. A pending record is made at
 * connect time, gets its start through setStarted, and is turned by finishJourney into a Journey
 * that withJourney puts in the list. Stored journeys are read strictly, except for endObserved,
 * while pending records are read leniently through textForm. The start's text doubles as the
 * journey's id, which keeps one connection from being listed twice.
 */
#include "core/domain/journey.h"

#include "core/domain/duration_label.h"
#include "core/domain/local_time.h"
#include "core/failures.h"

namespace tervane::app {

namespace {

const QString kAutomatic = QStringLiteral("自动选择");
const QString kNotRated = QStringLiteral("未评价");

[[noreturn]] void invalid(const char* key) {
  throw FormatFailure(QStringLiteral("连接记录无效：%1").arg(QLatin1String(key)));
}

// Null or a number is invalid here, unlike in textForm; an empty string passes.
QString textAt(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || !found->is_string()) invalid(key);
  return QString::fromStdString(found->get<std::string>());
}

QDateTime timeAt(const nlohmann::json& json, const char* key) {
  const auto time = parseIsoTime(textAt(json, key));
  if (!time) invalid(key);
  return *time;
}

// A JSON value "as text": a string as it is, null as empty, anything else as its JSON form.
QString textForm(const nlohmann::ordered_json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return {};
  return QString::fromStdString(value.dump());
}

}  // namespace

std::chrono::milliseconds Journey::duration() const {
  return std::chrono::milliseconds(started.msecsTo(ended));
}

QString Journey::durationText() const {
  return durationLabel(duration());
}

nlohmann::ordered_json Journey::toJson() const {
  return {{"id", id.toStdString()},
          {"nodeId", nodeId.toStdString()},
          {"nodeName", nodeName.toStdString()},
          {"direction", direction},
          {"started", localIsoText(started).toStdString()},
          {"ended", localIsoText(ended).toStdString()},
          {"endObserved", endObserved},
          {"feedback", feedback.toStdString()}};
}

Journey Journey::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatFailure(QStringLiteral("连接记录无效"));
  Journey journey;
  journey.id = textAt(json, "id");
  journey.nodeId = textAt(json, "nodeId");
  journey.nodeName = textAt(json, "nodeName");
  const auto direction = json.find("direction");
  if (direction == json.end() || !direction->is_number_integer()) invalid("direction");
  journey.direction = direction->get<int>();
  journey.started = timeAt(json, "started");
  journey.ended = timeAt(json, "ended");
  const auto observed = json.find("endObserved");
  // A missing or non-boolean flag reads as false instead of failing the whole record.
  journey.endObserved = observed != json.end() && observed->is_boolean() && observed->get<bool>();
  journey.feedback = textAt(json, "feedback");
  return journey;
}

PendingJourney PendingJourney::begin(const QString& id, const QString& name, bool oversea) {
  // The 1 or 0 uses the same coding as Journey::direction, so finishJourney can copy it over.
  return {{{"id", id.toStdString()}, {"name", name.toStdString()}, {"oversea", oversea ? 1 : 0}}};
}

PendingJourney PendingJourney::automatic(const QString& selection, bool oversea) {
  return begin(selection, kAutomatic, oversea);
}

bool PendingJourney::hasStart() const {
  // The const lookup needs an existing key, so contains has to come first; a null start counts as
  // none.
  return record.is_object() && record.contains("started") && !record["started"].is_null();
}

bool PendingJourney::startUnreadable() const {
  return hasStart() && !parseIsoTime(textForm(record["started"]));
}

void PendingJourney::setStarted(const QDateTime& started) {
  record["started"] = localIsoText(started).toStdString();
}

QDateTime connectionStart(std::optional<qint64> startedAtMs, const std::optional<QDateTime>& known,
                          const QDateTime& now) {
  // The optional is tested, not the number, so a reported 0 means the epoch and is not replaced by
  // known or now.
  if (startedAtMs) return QDateTime::fromMSecsSinceEpoch(*startedAtMs).toLocalTime();
  return known ? *known : now;
}

std::optional<Journey> finishJourney(const PendingJourney& pending, std::optional<qint64> endedAtMs,
                                     const QDateTime& now) {
  if (!pending.hasStart()) return std::nullopt;
  const auto& record = pending.record;
  Journey journey;
  // Takes the stored text unchanged, so finishing the same record twice gives the same id and
  // withJourney drops the second.
  journey.id = textForm(record["started"]);
  journey.nodeId = record.contains("id") ? textForm(record["id"]) : QString();
  journey.nodeName = record.contains("name") ? textForm(record["name"]) : QString();
  const auto oversea = record.find("oversea");
  // Anything but an integer, including true or a missing key, falls back to 1.
  journey.direction =
      oversea != record.end() && oversea->is_number_integer() ? oversea->get<int>() : 1;
  const auto started = parseIsoTime(journey.id);
  // startUnreadable tells beforehand whether a record would end up here.
  if (!started) throw FormatFailure(QStringLiteral("连接记录无效：started"));
  journey.started = *started;
  journey.ended =
      endedAtMs ? QDateTime::fromMSecsSinceEpoch(*endedAtMs).toLocalTime() : now.toLocalTime();
  journey.endObserved = !endedAtMs;
  journey.feedback = kNotRated;
  return journey;
}

QList<Journey> withJourney(QList<Journey> journeys, const Journey& journey) {
  for (const auto& existing : journeys) {
    // The entry already listed stays, with whatever feedback it holds.
    if (existing.id == journey.id) return journeys;
  }
  journeys.prepend(journey);
  // With 100 entries the prepend makes 101, and the cut drops the last, oldest one.
  if (journeys.size() > kMaxJourneys) journeys.resize(kMaxJourneys);
  return journeys;
}

}  // namespace tervane::app
