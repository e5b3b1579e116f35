// An in-memory `HttpClient` for tests: records every request it is sent and answers each with the
// next queued answer (a response or a failure). A request with nothing queued fails with a
// NetworkFailure naming its URL, so an unexpected request shows up as a test failure. Bodies come
// in two pieces, so readers must put pieces together; whether a body was aborted is recorded.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridges/http/http_client.h"
#include "core/failures.h"

namespace tervane::app::testing {

class ScriptedHttpClient : public HttpClient {
 public:
  struct Answer {
    int status = 200;
    QList<HttpHeader> headers;
    QByteArray body;
    std::exception_ptr failure;  // set: `send` raises it instead of answering
  };

  // Queues a response.
  void answer(int status, QByteArray body, QList<HttpHeader> headers = {}) {
    answers_.push_back(Answer{status, std::move(headers), std::move(body), nullptr});
  }
  // Queues a 200 response with this JSON text.
  void answerJson(const nlohmann::json& body, QList<HttpHeader> headers = {}) {
    answer(200, QByteArray::fromStdString(body.dump()), std::move(headers));
  }
  // Queues a failure of `send`.
  template <typename Failure>
  void fail(Failure failure) {
    answers_.push_back(Answer{0, {}, {}, std::make_exception_ptr(std::move(failure))});
  }

  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    requests_.append(request);
    if (answers_.empty()) {
      throw NetworkFailure(QStringLiteral("no scripted answer for ") + request.url.toString());
    }
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    if (next.failure) std::rethrow_exception(next.failure);
    auto body = std::make_shared<Body>(std::move(next.body));
    bodies_.push_back(body);
    co_return HttpResponse(next.status, std::move(next.headers), request.url, std::move(body));
  }

  const QList<HttpRequest>& requests() const { return requests_; }
  // Answers queued but not asked for.
  std::size_t unused() const { return answers_.size(); }
  bool bodyAborted(std::size_t index) const { return bodies_.at(index)->aborted; }

 private:
  class Body : public HttpBody {
   public:
    explicit Body(QByteArray bytes) {
      const qsizetype half = bytes.size() / 2;
      if (half > 0) pieces.push_back(bytes.left(half));
      if (!bytes.isEmpty()) pieces.push_back(bytes.mid(half));
    }
    QCoro::Task<std::optional<QByteArray>> read() override {
      if (aborted || pieces.empty()) co_return std::nullopt;
      QByteArray piece = std::move(pieces.front());
      pieces.pop_front();
      co_return piece;
    }
    void abort() override { aborted = true; }

    std::deque<QByteArray> pieces;
    bool aborted = false;
  };

  std::deque<Answer> answers_;
  QList<HttpRequest> requests_;
  std::vector<std::shared_ptr<Body>> bodies_;
};

// What a test expects a request to be. Header names compare without case; the set of headers
// must match exactly. `body` none: the request has no body; otherwise the body's JSON equals it
// (key order included).
struct ExpectedRequest {
  QByteArray method;
  QString url;
  QList<HttpHeader> headers;
  std::optional<nlohmann::ordered_json> body;
  std::optional<std::chrono::milliseconds> deadline;
  bool followRedirects = false;
};

// The first header of that name in a request (case-insensitive), empty when absent.
inline QByteArray headerOf(const HttpRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Headers as sorted (lower-case name, value) texts, which GoogleTest prints readably.
inline std::vector<std::pair<std::string, std::string>> normalisedHeaders(
    const QList<HttpHeader>& headers) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& [name, value] : headers) {
    texts.emplace_back(name.toLower().toStdString(), value.toStdString());
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

inline void expectRequest(const HttpRequest& actual, const ExpectedRequest& expected) {
  EXPECT_EQ(actual.method.toStdString(), expected.method.toStdString());
  EXPECT_EQ(actual.url.toString().toStdString(), expected.url.toStdString());
  EXPECT_EQ(normalisedHeaders(actual.headers), normalisedHeaders(expected.headers));
  if (expected.body) {
    const auto body = nlohmann::ordered_json::parse(actual.body.toStdString(), nullptr, false);
    EXPECT_EQ(body, *expected.body) << actual.body.toStdString();
    EXPECT_EQ(body.dump(), expected.body->dump()) << "key order";
  } else {
    EXPECT_TRUE(actual.body.isEmpty()) << actual.body.toStdString();
  }
  EXPECT_EQ(actual.followRedirects, expected.followRedirects);
  EXPECT_EQ(actual.deadline, expected.deadline);
}

}  // namespace tervane::app::testing
