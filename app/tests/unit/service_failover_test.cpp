// Rewriting API requests onto endpoint prefixes and the order of failover, with a scripted inner
// client (the real exchanges are in the service access integration test).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/failures.h"
#include "service/endpoints/api_endpoints.h"
#include "service/endpoints/endpoint_client.h"
#include "support/memory_stores.h"
#include "support/run_task.h"

// Lives in the global namespace because QString does: GoogleTest finds PrintTo by
// argument-dependent lookup, so inside tervane::app it would be missed and failed comparisons
// would not print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using testing::runTask;

class EmptyBody : public HttpBody {
 public:
  QCoro::Task<std::optional<QByteArray>> read() override { co_return std::nullopt; }
  void abort() override {}
};

// Answers each request with the status its host is given (200 when none), or throws the failure
// set for it; records every URL it was asked for.
class ScriptedClient : public HttpClient {
 public:
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    // Recorded before the failure lookup, so an attempt that throws still shows up in hosts().
    sent.append(request);
    const QString host = request.url.host();
    // A failure set for a host wins over its status. Thrown inside the coroutine, it reaches the
    // caller when the task is awaited, like a failure of a real exchange.
    if (failures.contains(host)) std::rethrow_exception(failures.value(host));
    co_return HttpResponse(statuses.value(host, 200), {}, request.url,
                           std::make_shared<EmptyBody>());
  }
  QStringList hosts() const {
    QStringList out;
    for (const auto& request : sent) out.append(request.url.host());
    return out;
  }

  // Both maps are keyed by host alone, so the path has no influence on the answer. Entries stay
  // until a test clears them, also across several calls.
  QMap<QString, int> statuses;
  QMap<QString, std::exception_ptr> failures;
  QList<HttpRequest> sent;
};

TEST(ServiceFailover, RewriteKeepsTheRequestAndTakesThePrefixsPlace) {
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl("https://api.example/jiasu/login?x=1&y=%20");
  request.headers = {{"token", "t"}};
  request.body = "sealed";
  request.followRedirects = false;
  struct Case {
    const char* prefix;
    const char* url;
  };
  // The second prefix has a port and a path of its own: /edge/v2 goes in front of /jiasu/login,
  // and the query follows unchanged.
  for (const auto& c : {Case{"https://a.example", "https://a.example/jiasu/login?x=1&y=%20"},
                        Case{"https://a.example:8443/edge/v2",
                             "https://a.example:8443/edge/v2/jiasu/login?x=1&y=%20"}}) {
    const HttpRequest moved = rewriteOntoPrefix(request, QUrl(c.prefix));
    // FullyEncoded keeps %20 as it is; the default formatting of QUrl would decode it to a space
    // and hide a change in the encoding.
    EXPECT_EQ(moved.url.toString(QUrl::FullyEncoded), c.url);
    EXPECT_EQ(moved.method, "POST");
    EXPECT_EQ(moved.headers, request.headers);
    EXPECT_EQ(moved.body, "sealed");
    EXPECT_FALSE(moved.followRedirects);
  }
}

class FailoverOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored list fixes the starting order: the tests expect a, b and c in this sequence, with
    // the default origin api.example after them.
    const nlohmann::json held = {
        {"s", 3}, {"a", {"https://a.example", "https://b.example", "https://c.example"}}};
    ASSERT_TRUE(preferences_.setText("apiEndpoints", QString::fromStdString(held.dump())));
    ApiEndpointsSettings settings = ApiEndpointsSettings::builtIn();
    settings.defaultOrigin = QUrl("https://api.example");
    settings.resolvers.clear();  // lookups find nothing
    endpoints_ = ApiEndpoints::create(inner_, preferences_, settings);
    // The last argument is the host whose requests are moved onto the prefixes; requests to other
    // hosts go to the inner client as they are.
    client_ = std::make_shared<EndpointClient>(inner_, endpoints_, "api.example");
  }

  HttpResponse call(const char* url = "https://api.example/jiasu/quota") {
    HttpRequest request;
    request.url = QUrl(url);
    return runTask(client_->send(request));
  }

  std::shared_ptr<ScriptedClient> inner_ = std::make_shared<ScriptedClient>();
  testing::MemoryPreferenceStore preferences_;
  std::shared_ptr<ApiEndpoints> endpoints_;
  std::shared_ptr<EndpointClient> client_;
};

TEST_F(FailoverOrder, TheLastPrefixThatAnsweredGoesFirst) {
  inner_->statuses = {{"a.example", 503}, {"b.example", 502}};
  EXPECT_EQ(call().status(), 200);
  EXPECT_EQ(inner_->hosts(), (QStringList{"a.example", "b.example", "c.example"}));
  // Only the record is emptied. The endpoints keep what they learned from the first call, where a
  // gave 503, b gave 502 and c answered.
  inner_->sent.clear();
  inner_->statuses.clear();
  // With the other statuses cleared, a answers 200 again. So c is asked first because it answered
  // last, its 504 moves the call on, and a ends it before b is reached.
  inner_->statuses["c.example"] = 504;
  EXPECT_EQ(call().status(), 200);
  EXPECT_EQ(inner_->hosts(), (QStringList{"c.example", "a.example"}));
}

TEST_F(FailoverOrder, OnlyUnavailabilityAndNetworkFailuresMoveOn) {
  inner_->failures["a.example"] = std::make_exception_ptr(NetworkFailure("reset"));
  inner_->failures["b.example"] = std::make_exception_ptr(TimeoutFailure("late"));
  // A 500 counts as an answer: it is returned to the caller instead of moving on, and it also
  // makes c the prefix that the next call starts with.
  inner_->statuses["c.example"] = 500;
  EXPECT_EQ(call().status(), 500);
  EXPECT_EQ(inner_->hosts(), (QStringList{"a.example", "b.example", "c.example"}));

  inner_->sent.clear();
  // Replaces the 500 for c, since failures win over statuses. A FormatFailure goes straight to the
  // caller, and the record shows that no other host was tried.
  inner_->failures["c.example"] = std::make_exception_ptr(FormatFailure("broken"));
  EXPECT_THROW(call(), FormatFailure);
  EXPECT_EQ(inner_->hosts(), (QStringList{"c.example"}));
}

TEST_F(FailoverOrder, AllUnavailableEndsWithTheLastFailureAfterOneLookup) {
  for (const char* host : {"a.example", "b.example", "c.example", "api.example"}) {
    inner_->statuses[host] = 503;
  }
  try {
    call();
    FAIL() << "no failure";
  } catch (const NetworkFailure& failure) {
    // The inner client threw nothing here, so the failure is made from the 503 status of an
    // answer. Another type of failure would escape the catch and fail the test.
    EXPECT_EQ(failure.message(), "HTTP 503");
  }
  EXPECT_EQ(inner_->hosts(), (QStringList{"a.example", "b.example", "c.example", "api.example"}));
}

TEST_F(FailoverOrder, OtherHostsPassOnceUnchanged) {
  // The same status would start a failover on api.example; here it has to come back as the answer,
  // after a single request.
  inner_->statuses["elsewhere.example"] = 503;
  EXPECT_EQ(call("https://elsewhere.example/x?y=1").status(), 503);
  ASSERT_EQ(inner_->sent.size(), 1);
  EXPECT_EQ(inner_->sent[0].url, QUrl("https://elsewhere.example/x?y=1"));
  EXPECT_FALSE(inner_->sent[0].headDeadline);
}

}  // namespace
}  // namespace tervane::app
