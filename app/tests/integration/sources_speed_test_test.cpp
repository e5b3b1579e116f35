// The speed test against the sandbox's speed host ("/__down", "/__up") over HTTPS on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/failures.h"
#include "sources/speedtest/speed_tester.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runTask;

const QString kSpeed = QStringLiteral("speed.tervane.test");

// One call of the tester's progress callback, kept in arrival order.
struct Report {
  SpeedPhase phase;
  double value;
};

class SpeedTestRun : public testing::SandboxServiceTest {
 protected:
  // A fresh copy on each call, so a test can change a limit without affecting the others. It needs
  // the running sandbox for its origin.
  static SpeedTestPlan plan() {
    auto out = SpeedTestPlan::builtIn();
    out.origin = service().url(kSpeed);
    return out;
  }

  // The requests the speed host received: method, path and query.
  static QStringList requests() {
    QStringList out;
    for (const auto& entry : service().requests()) {
      if (entry.value("host", "") != kSpeed.toStdString()) continue;
      auto line = QString::fromStdString(entry.value("method", "") + " " + entry.value("path", ""));
      const auto query = entry.value("query", "");
      if (!query.empty()) line += "?" + QString::fromStdString(query);
      out.append(line);
    }
    return out;
  }

  // With nonZero false this counts the reports whose value is not above zero, such as the one that
  // opens a phase.
  static int count(const std::vector<Report>& reports, SpeedPhase phase, bool nonZero) {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const Report& r) {
      return r.phase == phase && (r.value > 0) == nonZero;
    }));
  }
};

TEST_F(SpeedTestRun, AllPhasesInOrder) {
  std::vector<Report> reports;
  SpeedTester tester(
      0,
      [&](SpeedPhase phase, double value) {
        reports.push_back({phase, value});
      },
      plan());
  const auto result = runTask(tester.run(QStringLiteral("直连")), 120s);

  // The optionals are dereferenced below, so a missing figure has to stop the test here.
  ASSERT_TRUE(result.down && result.up && result.latency && result.jitter);
  EXPECT_GT(*result.down, 0);
  EXPECT_GT(*result.up, 0);
  EXPECT_GE(*result.latency, 0);
  EXPECT_GE(*result.jitter, 0);
  EXPECT_FALSE(result.viaProxy);
  EXPECT_EQ(result.route, QStringLiteral("直连"));

  // Phases arrive in order, each opened with a zero, and the last report is the download figure.
  std::vector<SpeedPhase> order;
  // Only consecutive repeats are merged. A phase that came back later would add another entry and
  // break the comparison.
  for (const auto& report : reports) {
    if (order.empty() || order.back() != report.phase) order.push_back(report.phase);
  }
  EXPECT_EQ(order, (std::vector<SpeedPhase>{SpeedPhase::latency, SpeedPhase::download,
                                            SpeedPhase::upload, SpeedPhase::done}));
  EXPECT_EQ(count(reports, SpeedPhase::download, false), 1);
  // One report per upload piece of 64 KiB (the whole 8,000,000 bytes unless 10 s passed).
  EXPECT_EQ(count(reports, SpeedPhase::upload, true), 123);
  EXPECT_DOUBLE_EQ(reports.back().value, *result.down);

  QStringList expected;
  // Five empty downloads serve as latency samples ahead of the real one. The upload is a single
  // POST, although its progress is reported in pieces.
  for (int i = 0; i < 5; ++i) expected.append(QStringLiteral("GET /__down?bytes=0"));
  expected.append(QStringLiteral("GET /__down?bytes=25000000"));
  expected.append(QStringLiteral("POST /__up"));
  EXPECT_EQ(requests(), expected);
}

TEST_F(SpeedTestRun, CancelDuringTheDownloadStillGivesAResult) {
  std::vector<Report> reports;
  // The callback needs the tester, which does not exist yet when the callback is written. The
  // pointer is set before run(), the call that produces the reports.
  SpeedTester* running = nullptr;
  SpeedTester tester(
      0,
      [&](SpeedPhase phase, double value) {
        reports.push_back({phase, value});
        if (phase == SpeedPhase::download && value > 0) running->cancel();
      },
      plan());
  running = &tester;
  const auto result = runTask(tester.run(QStringLiteral("r")), 60s);

  // The download stops after its first piece; the upload begins, sends nothing and is aborted.
  EXPECT_EQ(count(reports, SpeedPhase::download, true), 1);
  EXPECT_EQ(count(reports, SpeedPhase::upload, true), 0);
  // The piece received before the cancel is enough for a download figure. The upload's figure is a
  // present 0.0 and not an empty optional, and the latency measured earlier is kept.
  EXPECT_GT(result.down.value_or(0), 0);
  EXPECT_EQ(result.up, 0.0);
  EXPECT_TRUE(result.latency);
  EXPECT_EQ(reports.back().phase, SpeedPhase::done);
}

TEST_F(SpeedTestRun, NetworkFailuresAndStallsFailTheRun) {
  auto quick = plan();
  // Short enough that the stalled and delayed answers below run into it quickly.
  quick.stallTimeout = 1s;
  struct Case {
    const char* what;
    json rule;
    bool timeout;
  };
  // The "/__down" prefix matches the latency samples as well as the download. Samples come first,
  // so a drop or delay there hits the run at its start.
  const Case cases[] = {
      {"dropped latency sample", {{"prefix", "/__down"}, {"drop", true}}, false},
      {"dropped upload", {{"prefix", "/__up"}, {"drop", true}}, false},
      {"stalled download", {{"prefix", "/__down"}, {"stall", 5}, {"stall_after", 1000}}, true},
      {"slow latency answer", {{"prefix", "/__down"}, {"delay", 3}}, true},
  };
  for (const auto& c : cases) {
    // Clears the previous case's rule, so each case meets only its own failure.
    service().reset();
    auto rule = c.rule;
    // The table holds bare paths because the sandbox's address is known only at run time; the rule
    // needs the full address.
    rule["prefix"] =
        service().url(kSpeed).toString().toStdString() + rule["prefix"].get<std::string>();
    service().set({{"failures", {rule}}});
    SpeedTester tester(0, {}, quick);
    try {
      runTask(tester.run(QStringLiteral("r")), 60s);
      ADD_FAILURE() << c.what << ": the run succeeded";
    } catch (const TimeoutFailure&) {
      EXPECT_TRUE(c.timeout) << c.what;
    } catch (const NetworkFailure& failure) {
      EXPECT_FALSE(c.timeout) << c.what << ": " << failure.message().toStdString();
    }
  }
}

}  // namespace
}  // namespace tervane::app
