// One speed test run: latency and jitter, then download and upload throughput against a
// speed-test service with GET "/__down?bytes=N" and POST "/__up", either directly or through the
// tunnel's local HTTP proxy.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "sources/speedtest/speed_result.h"

namespace tervane::app {

struct SpeedTestPlan {
  QUrl origin;  // "https://<speed-test host>"
  int latencySamples = 5;
  qint64 downloadBytes = 25'000'000;
  qint64 uploadBytes = 8'000'000;
  qint64 uploadPiece = 64 * 1024;
  std::chrono::microseconds phaseCutoff = std::chrono::seconds(10);
  // No progress at all (connection, head, body or upload) for this long fails the run.
  std::chrono::milliseconds stallTimeout = std::chrono::seconds(8);

  // The built-in speed-test host.
  static SpeedTestPlan builtIn();
};

class SpeedTester {
 public:
  using Progress = std::function<void(SpeedPhase, double)>;

  // `proxyPort` above 0 sends every request through the HTTP proxy 127.0.0.1:proxyPort.
  SpeedTester(int proxyPort, Progress progress, SpeedTestPlan plan = SpeedTestPlan::builtIn());

  // Runs the phases in order with one HTTP client, closed on every way out. Fails with
  // TimeoutFailure or NetworkFailure; a cancelled run completes with the figures measured so
  // far. The tester may be destroyed while its run goes on.
  QCoro::Task<SpeedResult> run(QString route);

  // Ends the phase in progress at its next check (between samples and chunks); later phases
  // still begin, and end at their first check.
  void cancel() { *cancelled_ = true; }

 private:
  int proxyPort_;
  Progress progress_;
  SpeedTestPlan plan_;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace tervane::app
