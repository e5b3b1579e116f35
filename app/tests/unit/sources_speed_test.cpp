#include <gtest/gtest.h>

#include <QTcpServer>
#include <chrono>

#include "core/failures.h"
#include "sources/speedtest/speed_result.h"
#include "sources/speedtest/tcp_latency.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runTask;

TEST(SpeedFigures, MedianAndJitterOfLatencySamples) {
  struct Case {
    QList<int> samples;
    LatencyStats stats;
  };
  const Case cases[] = {
      {{30, 32, 80, 31, 33}, {32, 25}},  // (2 + 48 + 49 + 2) ÷ 4, truncated
      {{10, 20, 30, 40}, {30, 10}},      // even count: the upper middle
      {{45}, {45, 0}},
      {{50, 10}, {50, 40}},
      {{}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(latencyStats(c.samples), c.stats) << c.samples.size();
}

TEST(SpeedFigures, ThroughputIsBitsPerMicrosecond) {
  EXPECT_DOUBLE_EQ(throughputMbps(25'000'000, 2s), 100);
  EXPECT_DOUBLE_EQ(throughputMbps(1, 8us), 1);
  EXPECT_DOUBLE_EQ(throughputMbps(1'000, 0us), 0);
  EXPECT_DOUBLE_EQ(throughputMbps(0, 10s), 0);
}

TEST(SpeedResult, JsonRoundTripAndStoredForms) {
  SpeedResult result;
  result.down = 93.5;
  result.up = 12.25;
  result.latency = 32;
  result.jitter = 25;
  result.viaProxy = true;
  result.at = QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 250));
  result.route = QStringLiteral("日本 Trojan 01");
  const auto stored = result.toJson();
  EXPECT_EQ(stored.dump(), R"({"down":93.5,"up":12.25,"latency":32,"jitter":25,"viaProxy":true,)"
                           R"("at":"2026-03-01T08:05:09.250","route":"日本 Trojan 01"})");
  EXPECT_EQ(SpeedResult::fromJson(json::parse(stored.dump())), result);

  // Older records: integers for reals, nulls, no viaProxy or route, a time without milliseconds.
  const auto old = SpeedResult::fromJson(json::parse(
      R"({"down": 80, "up": null, "latency": null, "jitter": 3, "at": "2025-12-31T23:59:59"})"));
  EXPECT_EQ(old.down, 80.0);
  EXPECT_FALSE(old.up);
  EXPECT_FALSE(old.latency);
  EXPECT_EQ(old.jitter, 3);
  EXPECT_FALSE(old.viaProxy);
  EXPECT_TRUE(old.route.isEmpty());
  EXPECT_EQ(old.at, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));

  const char* invalid[] = {
      R"({"down": 1})",
      R"({"at": "yesterday"})",
      R"({"at": 5})",
      R"({"latency": 3.5, "at": "2025-12-31T23:59:59"})",
      R"({"down": "fast", "at": "2025-12-31T23:59:59"})",
      R"([])",
  };
  for (const char* text : invalid) {
    EXPECT_THROW(SpeedResult::fromJson(json::parse(text)), FormatFailure) << text;
  }
}

TEST(TcpLatency, ConnectTimeOrNothing) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  const auto measured = runTask(tcpLatency(QStringLiteral("127.0.0.1"), listening.serverPort()));
  ASSERT_TRUE(measured);
  EXPECT_GE(*measured, 0);

  // A port that refuses: take one that listened a moment ago.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const auto port = closed.serverPort();
  closed.close();
  EXPECT_FALSE(runTask(tcpLatency(QStringLiteral("127.0.0.1"), port)));
  EXPECT_FALSE(runTask(tcpLatency(QStringLiteral("127.0.0.1"), 0)));
  EXPECT_FALSE(runTask(tcpLatency(QStringLiteral("127.0.0.1"), 70000)));
  EXPECT_FALSE(runTask(tcpLatency(QStringLiteral("bad host name!"), 443)));
}

}  // namespace
}  // namespace tervane::app
