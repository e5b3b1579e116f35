/*
 * Sends an API request to one endpoint prefix after another until one gives a response worth
 * returning. Timeouts, network failures and the statuses in failsOver() lead to the next prefix;
 * any other failure is thrown at once, and any other status goes back to the caller and marks the
 * prefix as working. When the first pass is exhausted, the endpoint configuration is looked up
 * again, and only a changed one leads to a second pass. The set of tried prefixes and the elapsed
 * time span both passes.
 */
#include "service/endpoints/endpoint_client.h"

#include <QElapsedTimer>
#include <QSet>
#include <exception>

#include "core/failures.h"

namespace tervane::app {

namespace {

// Other error statuses, such as 404 or 500, count as the service's own answer and are returned to
// the caller.
bool failsOver(int status) {
  return status == 502 || status == 503 || status == 504;
}

// Failures after which another prefix may do better: the exchange could not be made or finished.
bool isNetworkError(const std::exception_ptr& failure) {
  // Rethrowing is how the type behind an exception_ptr is examined; the exception does not leave
  // this function.
  try {
    std::rethrow_exception(failure);
  } catch (const TimeoutFailure&) {
    return true;
  } catch (const NetworkFailure&) {
    return true;
  } catch (...) {
    return false;
  }
}

QCoro::Task<void> drain(HttpResponse response) {
  while (true) {
    auto next = response.read();
    auto piece = co_await std::move(next);
    if (!piece) co_return;
  }
}

}  // namespace

// With the prefix path "/edge", a request for "/v1/me?x=1" goes to "/edge/v1/me?x=1". Path and
// query are passed on in encoded form, so that an escaped character such as %2F is not turned into
// a separator. Method, headers and the rest are copied as they are.
HttpRequest rewriteOntoPrefix(const HttpRequest& request, const QUrl& prefix) {
  HttpRequest moved = request;
  QUrl url;
  url.setScheme(prefix.scheme());
  url.setHost(prefix.host());
  url.setPort(prefix.port());
  url.setPath(prefix.path(QUrl::FullyEncoded) + request.url.path(QUrl::FullyEncoded),
              QUrl::TolerantMode);
  if (request.url.hasQuery())
    url.setQuery(request.url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
  moved.url = url;
  return moved;
}

EndpointClient::EndpointClient(std::shared_ptr<HttpClient> inner,
                               std::shared_ptr<ApiEndpoints> endpoints, QString apiHost,
                               std::chrono::milliseconds attemptLimit)
    : inner_(std::move(inner)),
      endpoints_(std::move(endpoints)),
      apiHost_(std::move(apiHost)),
      attemptLimit_(attemptLimit) {}

QCoro::Task<HttpResponse> EndpointClient::send(HttpRequest request) {
  // The members are copied first: the caller may let go of this client while a call runs.
  auto inner = inner_;
  auto endpoints = endpoints_;
  const auto attemptLimit = attemptLimit_;
  if (request.url.host().compare(apiHost_, Qt::CaseInsensitive) != 0) {
    auto passing = inner->send(std::move(request));
    co_return co_await std::move(passing);
  }

  QElapsedTimer elapsed;
  elapsed.start();
  // Kept across both passes, so the second one tries only prefixes that the new configuration has
  // added.
  QSet<QString> tried;
  std::exception_ptr lastFailure;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      bool changed = false;
      try {
        auto lookup = endpoints->refreshForFailover();
        changed = co_await std::move(lookup);
      } catch (const std::exception&) {
        changed = false;
      }
      if (!changed) break;
    }
    // prefixes() returns its own list, so a configuration adopted while an attempt is awaited does
    // not disturb this loop.
    for (const QUrl& prefix : endpoints->prefixes()) {
      const QString key = prefix.toString(QUrl::FullyEncoded);
      if (tried.contains(key)) continue;
      tried.insert(key);

      HttpRequest attempt = rewriteOntoPrefix(request, prefix);
      attempt.headDeadline = attemptLimit;
      if (request.deadline) {
        // What remains of the caller's deadline, the time spent on the lookup included: of 10,000
        // ms with 8,000 ms used, the next attempt gets 2,000 ms. At zero the call ends in a
        // timeout, even if prefixes are left.
        const auto left = *request.deadline - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= std::chrono::milliseconds::zero())
          throw TimeoutFailure(QStringLiteral("请求超时"));
        attempt.deadline = left;
      }
      std::exception_ptr failure;
      std::optional<HttpResponse> response;
      try {
        auto sending = inner->send(std::move(attempt));
        response.emplace(co_await std::move(sending));
      } catch (const std::exception&) {
        failure = std::current_exception();
      }
      if (failure) {
        // A failure of another kind would not be cured by a different address, so it ends the
        // call.
        if (!isNetworkError(failure)) std::rethrow_exception(failure);
        lastFailure = failure;
        continue;
      }
      if (failsOver(response->status())) {
        // The status is kept as a failure: if no other prefix does better, the caller gets an
        // exception such as "HTTP 503", not the response.
        lastFailure = std::make_exception_ptr(
            NetworkFailure(QStringLiteral("HTTP %1").arg(response->status())));
        try {
          auto draining = drain(std::move(*response));
          co_await std::move(draining);
        } catch (const std::exception&) {
          // The next prefix is tried whatever became of this body.
        }
        continue;
      }
      endpoints->markWorking(prefix);
      co_return std::move(*response);
    }
  }
  // When several prefixes failed, the caller sees the failure of the last one tried.
  if (lastFailure) std::rethrow_exception(lastFailure);
  throw NetworkFailure(QStringLiteral("没有可用的接口地址"));
}

}  // namespace tervane::app
