#include "bridges/http/network_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "core/async/wakeup.h"
#include "core/failures.h"

namespace tervane::app {

namespace {

constexpr qint64 kReadPiece = 64 * 1024;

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

// Whether a reply's error means the connection could not be made or was lost.
bool isConnectionError(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return true;
    default:
      return false;
  }
}

// One request in flight: wakes its (single) waiter whenever anything about the reply changes
// (head, data, end, deadline, the reply's destruction with its client) and owns the reply until
// the last reader lets go. The waiter runs later from the event loop, since it may free this
// object while a reply or timer signal is still being delivered.
class Exchange : public QObject {
 public:
  Exchange(QNetworkReply* reply, bool followRedirects,
           std::optional<std::chrono::milliseconds> deadline,
           std::optional<std::chrono::milliseconds> headDeadline)
      : reply_(reply) {
    const auto wake = [this] { changed_.wake(); };
    // Whether a head is final is read as it arrives: once Qt follows a redirect, the reply no
    // longer shows the redirect's headers.
    const auto headChanged = [this, followRedirects] {
      if (reply_ && headArrived(*reply_, followRedirects)) {
        headReady_ = true;
        headTimer_.stop();
      }
      changed_.wake();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, headChanged);
    QObject::connect(reply, &QNetworkReply::readyRead, this, wake);
    QObject::connect(reply, &QNetworkReply::finished, this, headChanged);
    QObject::connect(reply, &QObject::destroyed, this, wake);
    if (deadline) {
      timer_.setSingleShot(true);
      QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        if (reply_) reply_->abort();
        changed_.wake();
      });
      timer_.start(*deadline);
    }
    if (headDeadline) {
      headTimer_.setSingleShot(true);
      QObject::connect(&headTimer_, &QTimer::timeout, this, [this] {
        if (headReady_) return;
        timedOut_ = true;
        if (reply_) reply_->abort();
        changed_.wake();
      });
      headTimer_.start(*headDeadline);
    }
  }

  ~Exchange() override {
    if (!reply_) return;
    QObject::disconnect(reply_, nullptr, this, nullptr);
    if (!reply_->isFinished()) reply_->abort();
    reply_->deleteLater();
  }

  QNetworkReply* reply() const { return reply_; }
  // A final response head (not a redirect being followed) has arrived.
  bool headReady() const { return headReady_; }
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
    if (answered) return;
    throw NetworkFailure(reply_->errorString(), isConnectionError(error)
                                                    ? NetworkFailure::Kind::connection
                                                    : NetworkFailure::Kind::other);
  }

  // co_await exchange->change(): until the next change (at once if one came since the last).
  auto change() noexcept { return changed_.wait(); }

 private:
  Wakeup changed_;
  QPointer<QNetworkReply> reply_;
  QTimer timer_;
  QTimer headTimer_;
  bool headReady_ = false;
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
  auto exchange = std::make_shared<Exchange>(reply, request.followRedirects, request.deadline,
                                             request.headDeadline);

  while (true) {
    QNetworkReply* current = exchange->reply();
    if (exchange->timedOut() || !current) exchange->raiseFailure();
    if (exchange->headReady()) break;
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
