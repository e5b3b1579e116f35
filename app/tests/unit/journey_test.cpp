/*
 * Follows a journey from the pending record of a connection to a finished entry in the history.
 * connectionStart picks the start time, setStarted stores it in the pending record, finishJourney
 * turns record and end time into a Journey, and withJourney puts that into a bounded list. The
 * start has to be set before finishing, as a record without one yields no journey. The JSON tests
 * cover how a stored journey is read back.
 */
#include "core/domain/journey.h"

#include <gtest/gtest.h>

#include "core/failures.h"

namespace tervane::app {
namespace {

using nlohmann::json;

// Local time, as QDateTime takes it when no zone is given; the stored text carries no zone either.
const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 0, 0));

// Lasts 3,725 s, which is 1 hour, 2 minutes and 5 seconds. The caller chooses the id, which the
// list test uses to tell entries apart.
Journey sample(const QString& id) {
  Journey journey;
  journey.id = id;
  journey.nodeId = QStringLiteral("auto");
  journey.nodeName = QStringLiteral("自动选择");
  journey.direction = 0;
  journey.started = kStart;
  journey.ended = kStart.addSecs(3725);
  journey.endObserved = true;
  journey.feedback = QStringLiteral("未评价");
  return journey;
}

TEST(Journey, JsonRoundTripAndReadingRules) {
  const auto journey = sample(QStringLiteral("2026-03-01T08:00:00.000"));
  const auto stored = journey.toJson();
  EXPECT_EQ(
      stored.dump(),
      R"({"id":"2026-03-01T08:00:00.000","nodeId":"auto","nodeName":"自动选择",)"
      R"("direction":0,"started":"2026-03-01T08:00:00.000","ended":"2026-03-01T09:02:05.000",)"
      R"("endObserved":true,"feedback":"未评价"})");
  EXPECT_EQ(Journey::fromJson(json::parse(stored.dump())), journey);
  EXPECT_EQ(journey.durationText(), QStringLiteral("01:02:05"));

  auto withoutObserved = json::parse(stored.dump());
  // endObserved is the one key tried here whose absence is accepted; it then reads as false.
  withoutObserved.erase("endObserved");
  EXPECT_FALSE(Journey::fromJson(withoutObserved).endObserved);

  // Each round starts from a fresh copy, so exactly one key is missing or mistyped at a time and a
  // failure can be traced to it.
  for (const char* key : {"id", "nodeId", "nodeName", "started", "ended", "feedback"}) {
    auto missing = json::parse(stored.dump());
    missing.erase(key);
    EXPECT_THROW(Journey::fromJson(missing), FormatFailure) << key;
    auto mistyped = json::parse(stored.dump());
    mistyped[key] = 1;
    EXPECT_THROW(Journey::fromJson(mistyped), FormatFailure) << key;
  }
  auto direction = json::parse(stored.dump());
  // The text "1" is refused, not converted to a number.
  direction["direction"] = "1";
  EXPECT_THROW(Journey::fromJson(direction), FormatFailure);
  auto badTime = json::parse(stored.dump());
  badTime["ended"] = "later";
  EXPECT_THROW(Journey::fromJson(badTime), FormatFailure);
}

TEST(Journey, EndBeforeStartShowsZero) {
  auto journey = sample(QStringLiteral("x"));
  // An end 30 s before the start, as a clock set back could cause, shows zero instead of a
  // negative time.
  journey.ended = kStart.addSecs(-30);
  EXPECT_EQ(journey.durationText(), QStringLiteral("00:00:00"));
}

TEST(Journey, RecordedFromThePendingConnection) {
  const QDateTime now(QDate(2026, 3, 1), QTime(10, 0, 0));
  // Milliseconds since the epoch, the form in which the start is passed here and the end further
  // down.
  const qint64 startedAt = kStart.toMSecsSinceEpoch();

  // The start: the status's time, else the one known, else now.
  EXPECT_EQ(connectionStart(startedAt, now, now), kStart);
  EXPECT_EQ(connectionStart(std::nullopt, kStart, now), kStart);
  // With neither a reported nor a known start, the current time stands in, so there is always a
  // start to store.
  EXPECT_EQ(connectionStart(std::nullopt, std::nullopt, now), now);

  auto pending =
      PendingJourney::begin(QStringLiteral("node-1"), QStringLiteral("HK VLESS REALITY"), true);
  EXPECT_FALSE(finishJourney(pending, std::nullopt, now)) << "no start, no journey";
  pending.setStarted(kStart);
  EXPECT_EQ(
      pending.record.dump(),
      R"({"id":"node-1","name":"HK VLESS REALITY","oversea":1,"started":"2026-03-01T08:00:00.000"})");

  // The tunnel reported no end: our clock, observed.
  const auto observed = finishJourney(pending, std::nullopt, now);
  ASSERT_TRUE(observed);
  // The id is the start time as text. A second end of the same connection therefore gives the same
  // id, by which withJourney recognises it.
  EXPECT_EQ(observed->id, QStringLiteral("2026-03-01T08:00:00.000"));
  EXPECT_EQ(observed->nodeId, QStringLiteral("node-1"));
  EXPECT_EQ(observed->nodeName, QStringLiteral("HK VLESS REALITY"));
  EXPECT_EQ(observed->direction, 1);
  EXPECT_EQ(observed->started, kStart);
  EXPECT_EQ(observed->ended, now);
  EXPECT_TRUE(observed->endObserved);
  EXPECT_EQ(observed->feedback, QStringLiteral("未评价"));

  // 90,000 ms after the start is 90 s. A reported end takes precedence over now and leaves
  // endObserved false.
  const auto reported = finishJourney(pending, startedAt + 90'000, now);
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->ended, kStart.addSecs(90));
  EXPECT_FALSE(reported->endObserved);

  // A connection that began without a pending record: automatic, home; a record without
  // "oversea" counts as out.
  auto automatic = PendingJourney::automatic(QStringLiteral("auto"), false);
  automatic.setStarted(kStart);
  EXPECT_EQ(finishJourney(automatic, std::nullopt, now)->nodeName, QStringLiteral("自动选择"));
  EXPECT_EQ(finishJourney(automatic, std::nullopt, now)->direction, 0);
  automatic.record.erase("oversea");
  EXPECT_EQ(finishJourney(automatic, std::nullopt, now)->direction, 1);
}

TEST(Journey, ListKeepsNewestFirstWithoutRepeats) {
  QList<Journey> journeys;
  // Each journey goes to the front, so 99 ends up first and 0 last.
  for (int i = 0; i < 100; ++i) journeys = withJourney(journeys, sample(QString::number(i)));
  ASSERT_EQ(journeys.size(), 100);
  EXPECT_EQ(journeys.front().id, QStringLiteral("99"));

  // A second end of the same connection adds nothing.
  EXPECT_EQ(withJourney(journeys, sample(QStringLiteral("42"))), journeys);

  // The 101st drops the oldest.
  journeys = withJourney(journeys, sample(QStringLiteral("100")));
  ASSERT_EQ(journeys.size(), 100);
  EXPECT_EQ(journeys.front().id, QStringLiteral("100"));
  // Entry 0 has dropped off the end, which leaves 1 as the oldest.
  EXPECT_EQ(journeys.back().id, QStringLiteral("1"));
}

}  // namespace
}  // namespace tervane::app
