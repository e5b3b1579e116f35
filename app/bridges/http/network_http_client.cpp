#include "bridges/http/network_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <coroutine>

#include "core/failures.h"

namespace tervane::app {

namespace {

constexpr qint64 kReadPiece = 64 * 1024;

// One request in flight: wakes its (single) waiter whenever anything about the reply changes
// (head, data, end, deadline) and owns the reply until the last reader lets go.
//
// The waiter is resumed directly from the reply's signal rather than through a queued signal
// await: the reply signals several times in a row, and QCoro 0.8's signal awaiter would then run
// a queued wake-up after its awaiter is gone.
class Exchange : public QObject {
 public:
  Exchange(QNetworkReply* reply, std::optional<std::chrono::milliseconds> deadline)
      : reply_(reply) {
    const auto wake = [this] { wakeWaiter(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, wake);
    QObject::connect(reply, &QNetworkReply::readyRead, this, wake);
    QObject::connect(reply, &QNetworkReply::finished, this, wake);
    // A reply destroyed with its client wakes nobody: the client's owner is going away, and
    // resuming its coroutines in the middle of its destruction would be worse than leaving them.
    if (deadline) {
      timer_.setSingleShot(true);
      QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        if (reply_) reply_->abort();
        wakeWaiter();
      });
      timer_.start(*deadline);
    }
  }

  ~Exchange() override {
    if (!reply_) return;
    QObject::disconnect(reply_, nullptr, this, nullptr);
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
  }

  QNetworkReply* reply() const { return reply_; }
  bool timedOut() const { return timedOut_; }
  bool aborted() const { return aborted_; }

  void abort() {
    aborted_ = true;
    if (reply_ && !reply_->isFinished()) reply_->abort();
  }

  // Raises the failure the reply ended with, if any. Replies that carry an HTTP status keep
  // their content and server errors: those are answers, not failures.
  void raiseFailure() const {
    if (timedOut_) throw TimeoutFailure(QStringLiteral("请求超时"));
    if (!reply_) throw NetworkFailure(QStringLiteral("请求已中断"));
    const auto error = reply_->error();
    if (error == QNetworkReply::NoError) return;
    const bool answered = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                          ((error >= QNetworkReply::ContentAccessDenied &&
                            error <= QNetworkReply::UnknownContentError) ||
                           error == QNetworkReply::ProtocolInvalidOperationError ||
                           (error >= QNetworkReply::InternalServerError &&
                            error <= QNetworkReply::UnknownServerError));
    if (!answered) throw NetworkFailure(reply_->errorString());
  }

  // co_await exchange->change(): until the next change.
  auto change() {
    struct Awaiter {
      Exchange* exchange;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> waiter) noexcept { exchange->waiter_ = waiter; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

 private:
  void wakeWaiter() {
    if (auto waiter = std::exchange(waiter_, nullptr)) waiter.resume();
  }

  std::coroutine_handle<> waiter_;
  QPointer<QNetworkReply> reply_;
  QTimer timer_;
  bool timedOut_ = false;
  bool aborted_ = false;
};

class ReplyBody : public HttpBody {
 public:
  explicit ReplyBody(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

  QCoro::Task<std::optional<QByteArray>> read() override {
    auto exchange = exchange_;
    while (true) {
      if (exchange->aborted()) co_return std::nullopt;
      QNetworkReply* reply = exchange->reply();
      if (reply && reply->bytesAvailable() > 0) co_return reply->read(kReadPiece);
      if (!reply || reply->isFinished()) {
        exchange->raiseFailure();
        co_return std::nullopt;
      }
      co_await exchange->change();
    }
  }

  void abort() override { exchange_->abort(); }

 private:
  std::shared_ptr<Exchange> exchange_;
};

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
         status == 308;
}

// The head is complete once a status is known, unless that status is a redirect Qt is about to
// follow.
bool headArrived(const QNetworkReply& reply, bool followRedirects) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return false;
  return !(followRedirects && isRedirect(status.toInt()) && reply.hasRawHeader("Location") &&
           !reply.isFinished());
}

QNetworkRequest networkRequestOf(const HttpRequest& request) {
  QNetworkRequest out(request.url);
  for (const auto& [name, value] : request.headers) out.setRawHeader(name, value);
  out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
  out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  return out;
}

}  // namespace

NetworkHttpClient::NetworkHttpClient(HttpProxyChoice proxy)
    : proxy_(proxy), manager_(std::make_unique<QNetworkAccessManager>()) {
  // An explicit proxy (NoProxy included) replaces any proxy factory, so neither the system's nor
  // the environment's settings apply.
  manager_->setProxy(proxy_.loopbackPort
                         ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                         *proxy_.loopbackPort)
                         : QNetworkProxy(QNetworkProxy::NoProxy));
  manager_->setAutoDeleteReplies(false);
}

NetworkHttpClient::~NetworkHttpClient() = default;

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request) {
  const QNetworkRequest networkRequest = networkRequestOf(request);
  QNetworkReply* reply = nullptr;
  if (request.method == "GET" && request.body.isEmpty()) {
    reply = manager_->get(networkRequest);
  } else if (request.method == "HEAD") {
    reply = manager_->head(networkRequest);
  } else if (request.method == "POST") {
    reply = manager_->post(networkRequest, request.body);
  } else if (request.method == "PUT") {
    reply = manager_->put(networkRequest, request.body);
  } else {
    reply = manager_->sendCustomRequest(networkRequest, request.method, request.body);
  }
  auto exchange = std::make_shared<Exchange>(reply, request.deadline);

  while (true) {
    QNetworkReply* current = exchange->reply();
    if (exchange->timedOut() || !current) exchange->raiseFailure();
    if (headArrived(*current, request.followRedirects)) break;
    if (current->isFinished()) {
      exchange->raiseFailure();
      break;
    }
    co_await exchange->change();
  }

  QNetworkReply* done = exchange->reply();
  QList<HttpHeader> headers;
  for (const auto& [name, value] : done->rawHeaderPairs()) headers.append({name, value});
  const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  co_return HttpResponse(status, std::move(headers), done->url(),
                         std::make_shared<ReplyBody>(exchange));
}

}  // namespace tervane::app
