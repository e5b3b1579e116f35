/*
 * Measures a connection in three phases, one after another: small timed downloads for latency,
 * then one large download and one large upload. SpeedTester::run is a coroutine; Transfer turns a
 * network reply's signals into wake-ups, so that run can wait for the response head, the next
 * piece of body or upload progress. RunClient holds the network manager behind all the requests.
 * The cancelled flag is read between steps, and a cancelled run still returns a result from what
 * was measured, whereas a network failure or time-out leaves run as an exception.
 */
#include "sources/speedtest/speed_tester.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <algorithm>
#include <cstring>

#include "core/async/wakeup.h"
#include "core/built_in_settings.h"
#include "core/failures.h"

namespace tervane::app {

using std::chrono::microseconds;

namespace {

// An upload body of zeros that is never held in memory: the network stack reads it as it sends,
// and the tester follows what has gone through the reply's upload progress.
class Zeros : public QIODevice {
 public:
  // Opened here because the network stack needs a device that is already readable; unbuffered mode
  // keeps QIODevice from holding its own copy of the zeros.
  explicit Zeros(qint64 size) : size_(size) { open(QIODevice::ReadOnly | Unbuffered); }

  qint64 size() const override { return size_; }

 protected:
  // QIODevice moves pos() on after each read, so size_ - pos() is what remains. With size 10,
  // position 8 and room for 4, it delivers 2 bytes, and the next call returns -1 for the end.
  qint64 readData(char* data, qint64 maxSize) override {
    const auto bytes = std::min(maxSize, size_ - pos());
    if (bytes <= 0) return -1;
    std::memset(data, 0, static_cast<std::size_t>(bytes));
    return bytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qint64 size_;
};

// One request of the run. Signal handlers only record and wake; the waiting coroutine resumes
// from the event loop.
class Transfer : public QObject {
 public:
  explicit Transfer(QNetworkReply* reply) : reply_(reply) {
    const auto wake = [this] { changed_.wake(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, wake);
    QObject::connect(reply, &QNetworkReply::readyRead, this, wake);
    QObject::connect(reply, &QNetworkReply::finished, this, wake);
    // The QPointer is already null when destroyed is emitted, so a woken waiter sees the loss and
    // throws; without this signal it would wait for ever.
    QObject::connect(reply, &QObject::destroyed, this, wake);
    QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
      // Taking the maximum keeps the count from falling if a later signal reports less.
      uploaded_ = std::max(uploaded_, sent);
      changed_.wake();
    });
  }

  // Disconnects before aborting, because abort emits finished at once and the handler would then
  // use an object being destroyed. The Transfer owns its reply and must delete it, as automatic
  // deletion is off in RunClient.
  ~Transfer() override {
    if (!reply_) return;
    QObject::disconnect(reply_, nullptr, this, nullptr);
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
  }

  // Until the response head has arrived.
  QCoro::Task<void> head() {
    while (true) {
      if (!reply_) throw NetworkFailure(QStringLiteral("测速连接已关闭"));
      if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) co_return;
      if (reply_->isFinished()) {
        raiseFailure();
        throw NetworkFailure(QStringLiteral("测速服务没有应答"));
      }
      co_await changed_.wait();
    }
  }

  // The next piece of the body, none at its end.
  QCoro::Task<std::optional<QByteArray>> read() {
    while (true) {
      if (!reply_) throw NetworkFailure(QStringLiteral("测速连接已关闭"));
      // Buffered bytes are handed out before the finished state is looked at, so the last piece is
      // not lost; a failure is raised by the call after it.
      if (reply_->bytesAvailable() > 0) co_return reply_->readAll();
      if (reply_->isFinished()) {
        raiseFailure();
        co_return std::nullopt;
      }
      co_await changed_.wait();
    }
  }

  // Until at least `bytes` of the request body have been handed to the connection.
  QCoro::Task<void> uploaded(qint64 bytes) {
    // Progress is tested first, so a reply that has finished is no failure once enough bytes have
    // gone.
    while (uploaded_ < bytes) {
      if (!reply_) throw NetworkFailure(QStringLiteral("测速连接已关闭"));
      if (reply_->isFinished()) {
        raiseFailure();
        throw NetworkFailure(QStringLiteral("测速服务提前结束了上传"));
      }
      co_await changed_.wait();
    }
  }

  void abort() {
    // Set before the reply is aborted, since raiseFailure tells the run's own abort from a stalled
    // transfer by this flag alone.
    aborted_ = true;
    if (reply_ && !reply_->isFinished()) reply_->abort();
  }

 private:
  // The failure the reply ended with, if any; an HTTP error status is an answer, not a failure.
  void raiseFailure() const {
    const auto error = reply_->error();
    if (error == QNetworkReply::NoError) return;
    if (error == QNetworkReply::OperationCanceledError && aborted_) return;
    // Qt ends a request whose transfer stalled past its transfer time-out as cancelled.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
      throw TimeoutFailure(QStringLiteral("测速超时"));
    }
    // Qt reports 4xx and 5xx statuses as errors within these two ranges. A 503 whose head has
    // arrived therefore counts as an answer, while a refused connection falls outside them and is
    // thrown.
    const bool answered = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                          ((error >= QNetworkReply::ContentAccessDenied &&
                            error <= QNetworkReply::UnknownContentError) ||
                           (error >= QNetworkReply::InternalServerError &&
                            error <= QNetworkReply::UnknownServerError));
    if (answered) return;
    throw NetworkFailure(reply_->errorString());
  }

  QPointer<QNetworkReply> reply_;
  Wakeup changed_;
  qint64 uploaded_ = 0;
  bool aborted_ = false;
};

// The run's one HTTP client; destroying it drops every connection it holds.
class RunClient {
 public:
  RunClient(int proxyPort, std::chrono::milliseconds stallTimeout)
      : stallTimeout_(stallTimeout), manager_(std::make_unique<QNetworkAccessManager>()) {
    // A port of zero or less sets NoProxy explicitly, so the system's or application's proxy
    // settings do not affect the measurement.
    manager_->setProxy(proxyPort > 0
                           ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                           static_cast<quint16>(proxyPort))
                           : QNetworkProxy(QNetworkProxy::NoProxy));
    manager_->setAutoDeleteReplies(false);
  }

  std::unique_ptr<Transfer> get(const QUrl& url) {
    return std::make_unique<Transfer>(manager_->get(request(url)));
  }

  // The body becomes the reply's child: the network stack may read it until the reply is gone.
  std::unique_ptr<Transfer> post(const QUrl& url, QIODevice* body, qint64 length) {
    auto out = request(url);
    out.setHeader(QNetworkRequest::ContentLengthHeader, length);
    out.setHeader(QNetworkRequest::ContentTypeHeader,
                  QByteArrayLiteral("application/octet-stream"));
    // By default Qt spaces out its upload progress signals; Transfer::uploaded waits on them, so
    // the spacing would coarsen the timing.
    out.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    auto* reply = manager_->post(out, body);
    body->setParent(reply);
    return std::make_unique<Transfer>(reply);
  }

 private:
  QNetworkRequest request(const QUrl& url) const {
    QNetworkRequest out(url);
    // This limits how long the transfer may go without moving any bytes, not its whole duration;
    // the phase cutoff in run deals with the latter.
    out.setTransferTimeout(static_cast<int>(stallTimeout_.count()));
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    // Neither reading nor writing the cache, so the bytes counted come over the network.
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return out;
  }

  std::chrono::milliseconds stallTimeout_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

QUrl downUrl(const QUrl& origin, qint64 bytes) {
  QUrl url = origin;
  url.setPath(QStringLiteral("/__down"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("bytes"), QString::number(bytes));
  url.setQuery(query);
  return url;
}

QUrl upUrl(const QUrl& origin) {
  QUrl url = origin;
  url.setPath(QStringLiteral("/__up"));
  return url;
}

// Whole microseconds, rounded down. Bits per microsecond equal megabits per second: 12,500,000
// bytes in 1,000,000 µs are 100 Mbit/s.
microseconds elapsedOf(const QElapsedTimer& stopwatch) {
  return microseconds(stopwatch.nsecsElapsed() / 1000);
}

}  // namespace

SpeedTestPlan SpeedTestPlan::builtIn() {
  SpeedTestPlan plan;
  plan.origin = QUrl(QStringLiteral("https://") + QString::fromUtf8(settings::kSpeedTestHost));
  return plan;
}

SpeedTester::SpeedTester(int proxyPort, Progress progress, SpeedTestPlan plan)
    : proxyPort_(proxyPort), progress_(std::move(progress)), plan_(std::move(plan)) {}

QCoro::Task<SpeedResult> SpeedTester::run(QString route) {
  // Nothing of the tester is touched after this point, so it may go away meanwhile.
  const auto cancelled = cancelled_;
  const auto progress = progress_;
  const auto plan = plan_;
  const int proxyPort = proxyPort_;
  // Captures progress by reference, which holds across suspensions because both live in the
  // coroutine's frame.
  const auto report = [&progress](SpeedPhase phase, double value) {
    if (progress) progress(phase, value);
  };

  // Declared before the transfers, so it outlives each of them. Sharing one client lets later
  // requests reuse an open connection.
  RunClient client(proxyPort, plan.stallTimeout);

  report(SpeedPhase::latency, 0);
  QList<int> samples;
  for (int i = 0; i < plan.latencySamples && !*cancelled; ++i) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto transfer = client.get(downUrl(plan.origin, 0));
    auto heading = transfer->head();
    co_await std::move(heading);
    // Reads the body to its end, so a sample covers the whole exchange from sending the request to
    // the reply finishing.
    while (true) {
      auto next = transfer->read();
      if (!co_await std::move(next)) break;
    }
    samples.append(static_cast<int>(stopwatch.elapsed()));
  }
  const auto stats = latencyStats(samples);

  report(SpeedPhase::download, 0);
  qint64 received = 0;
  microseconds downTime{};
  {
    auto transfer = client.get(downUrl(plan.origin, plan.downloadBytes));
    auto heading = transfer->head();
    co_await std::move(heading);
    // Started only after the head has arrived, which keeps connecting and the server's first
    // response out of the download figure.
    QElapsedTimer stopwatch;
    stopwatch.start();
    while (true) {
      auto next = transfer->read();
      const auto piece = co_await std::move(next);
      if (!piece) break;
      received += piece->size();
      report(SpeedPhase::download, throughputMbps(received, elapsedOf(stopwatch)));
      // Reaching the cutoff is a normal end: the speed is the average over what arrived until
      // then. The test runs only when a piece arrives, so a silent connection is ended by the
      // transfer time-out instead.
      if (*cancelled || elapsedOf(stopwatch) > plan.phaseCutoff) {
        transfer->abort();
        break;
      }
    }
    downTime = elapsedOf(stopwatch);
  }
  const double down = throughputMbps(received, downTime);

  report(SpeedPhase::upload, 0);
  qint64 sent = 0;
  microseconds upTime{};
  {
    auto* body = new Zeros(plan.uploadBytes);
    auto transfer = client.post(upUrl(plan.origin), body, plan.uploadBytes);
    QElapsedTimer stopwatch;
    stopwatch.start();
    while (sent < plan.uploadBytes && !*cancelled && elapsedOf(stopwatch) < plan.phaseCutoff) {
      // The last piece is cut to what remains: 1000 bytes in pieces of 300 go as 300, 300, 300 and
      // 100. sent can thus reach uploadBytes exactly, which the comparison after the loop relies
      // on.
      const auto piece = std::min(plan.uploadPiece, plan.uploadBytes - sent);
      auto flushing = transfer->uploaded(sent + piece);
      co_await std::move(flushing);
      sent += piece;
      report(SpeedPhase::upload, throughputMbps(sent, elapsedOf(stopwatch)));
    }
    // Bytes handed to the connection may still be on their way, so after a full upload the clock
    // runs until the server has answered. A partial upload is aborted, as its announced length
    // will not be reached.
    if (sent == plan.uploadBytes) {
      auto heading = transfer->head();
      co_await std::move(heading);
      while (true) {
        auto next = transfer->read();
        if (!co_await std::move(next)) break;
      }
    } else {
      transfer->abort();
    }
    upTime = elapsedOf(stopwatch);
  }
  const double up = throughputMbps(sent, upTime);

  report(SpeedPhase::done, down);
  SpeedResult result;
  result.down = down;
  result.up = up;
  result.latency = stats.median;
  result.jitter = stats.jitter;
  result.viaProxy = proxyPort > 0;
  result.at = QDateTime::currentDateTime();
  result.route = route;
  co_return result;
}

}  // namespace tervane::app
