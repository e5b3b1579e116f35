#include "bridges/http/http_client.h"

namespace tervane::app {

HttpResponse::HttpResponse(int status, QList<HttpHeader> headers, QUrl url,
                           std::shared_ptr<HttpBody> body)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)), body_(std::move(body)) {}

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers_) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

QCoro::Task<QByteArray> HttpResponse::readAll() {
  // Keep the body alive even if this response object is moved from while we wait.
  auto body = body_;
  QByteArray all;
  while (true) {
    auto reading = body->read();
    auto piece = co_await std::move(reading);
    if (!piece) break;
    all += *piece;
  }
  co_return all;
}

QCoro::Task<std::optional<QByteArray>> HttpResponse::readAllAtMost(qint64 limit) {
  auto body = body_;
  QByteArray all;
  try {
    while (true) {
      auto reading = body->read();
      auto piece = co_await std::move(reading);
      if (!piece) break;
      all += *piece;
      if (all.size() > limit) {
        body->abort();
        co_return std::nullopt;
      }
    }
  } catch (...) {
    body->abort();
    throw;
  }
  co_return all;
}

}  // namespace tervane::app
