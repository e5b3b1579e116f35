// The app's HTTP client interface. `send` completes as soon as the response head has arrived; the
// body is read afterwards as a stream, so large downloads need not sit in memory. Failures are
// `NetworkFailure` (no exchange possible: connection, TLS, host lookup, proxy) and
// `TimeoutFailure` (the request's deadline passed, head or body); an HTTP error status is a
// normal response.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tervane::app {

using HttpHeader = std::pair<QByteArray, QByteArray>;

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<HttpHeader> headers;
  QByteArray body;
  bool followRedirects = true;
  // Covers the whole exchange, body included; none means no limit.
  std::optional<std::chrono::milliseconds> deadline;
  // Covers only the wait for the response head (a failover layer's per-attempt limit).
  std::optional<std::chrono::milliseconds> headDeadline;
};

// The body of one response, read piece by piece.
class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // The next piece, or none at the end of the body.
  virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
  // Stops the transfer; later reads end the body at once.
  virtual void abort() = 0;
};

class HttpResponse {
 public:
  HttpResponse(int status, QList<HttpHeader> headers, QUrl url, std::shared_ptr<HttpBody> body);

  int status() const noexcept { return status_; }
  const QList<HttpHeader>& headers() const noexcept { return headers_; }
  // The value of the first header of that name (case-insensitive), empty when absent.
  QByteArray header(const QByteArray& name) const;
  // The address that answered, after any redirects.
  const QUrl& url() const noexcept { return url_; }

  QCoro::Task<std::optional<QByteArray>> read() { return body_->read(); }
  QCoro::Task<QByteArray> readAll();
  // The whole body, or none as soon as it holds more than `limit` bytes (the transfer is then
  // aborted).
  QCoro::Task<std::optional<QByteArray>> readAllAtMost(qint64 limit);
  void abort() { body_->abort(); }

 private:
  int status_;
  QList<HttpHeader> headers_;
  QUrl url_;
  std::shared_ptr<HttpBody> body_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

}  // namespace tervane::app
