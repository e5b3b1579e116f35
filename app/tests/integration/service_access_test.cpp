// Endpoint discovery, failover and the envelope against the sandbox's own service (an independent
// implementation in Python) over HTTPS on loopback: its records are sealed and signed by the
// service, and it opens and checks our envelopes and seals its answers, so a fault in our
// cryptography cannot hide behind a mirror image of itself.
#include <gtest/gtest.h>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "bridges/http/network_http_client.h"
#include "core/async/wakeup.h"
#include "core/failures.h"
#include "service/account/service_call.h"
#include "service/api_crypto/encrypted_api_client.h"
#include "service/api_identity/api_identity.h"
#include "service/endpoints/api_endpoints.h"
#include "service/endpoints/endpoint_client.h"
#include "service/service_client.h"
#include "support/memory_stores.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"

// Kept in the global namespace beside QString so that GoogleTest's lookup by argument type finds
// it and failed comparisons show the text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runTask;

const QString kApi = QStringLiteral("api.tervane.test");
const QString kApi2 = QStringLiteral("api2.tervane.test");
const QString kApi3 = QStringLiteral("api3.tervane.test");
const QStringList kResolvers = {QStringLiteral("dns.alidns.com"), QStringLiteral("doh.pub"),
                                QStringLiteral("cloudflare-dns.com"), QStringLiteral("dns.google")};

// The tests share one HTTP client and one preference store but build their own ApiEndpoints, so
// what passes from one instance to the next goes through preferences_.
class ServiceAccessTest : public testing::SandboxServiceTest {
 protected:
  void SetUp() override {
    SandboxServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The service's own clock is the real one; tests that change time use our clock only.
    client_ = std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct());
  }

  // The resolvers keep their public host names but are addressed through the sandbox, which plays
  // their part. The clock is a lambda over now_, so a test moves time by changing that field, even
  // after the endpoints were created.
  ApiEndpointsSettings settings() const {
    ApiEndpointsSettings s = ApiEndpointsSettings::builtIn();
    s.defaultOrigin = service().url(kApi);
    s.resolvers.clear();
    for (const auto& host : kResolvers) s.resolvers.append(service().url(host, "/dns-query"));
    s.now = [this] { return now_; };
    return s;
  }

  // A further call on the same preferences_ acts as a restart: the new instance knows only what
  // the earlier one stored.
  std::shared_ptr<ApiEndpoints> endpoints() {
    return ApiEndpoints::create(client_, preferences_, settings());
  }

  // A record description for the service: serial, prefixes (sandbox hosts and paths), expiry.
  json record(qint64 serial, const QStringList& hostsAndPaths,
              std::optional<qint64> expiresAt = std::nullopt) const {
    json prefixes = json::array();
    for (const auto& entry : hostsAndPaths) {
      // Splits at the first slash: "api3.tervane.test/edge" gives that host and the path "/edge".
      // An entry without a slash gets an empty path.
      const auto host = entry.section('/', 0, 0);
      const auto path = entry.contains('/') ? "/" + entry.section('/', 1) : QString();
      prefixes.push_back(service().url(host, path).toString().toStdString());
    }
    json out = {{"s", serial}, {"a", prefixes}};
    // Without an expiry the key is still written, as null.
    out["e"] = expiresAt ? json(*expiresAt) : json(nullptr);
    return out;
  }

  QString prefix(const QString& host, const QString& path = {}) const {
    return service().url(host, path).toString();
  }

  static QStringList texts(const QList<QUrl>& urls) {
    QStringList out;
    for (const auto& url : urls) out.append(url.toString());
    return out;
  }

  // The requests the service logged for `host`.
  int apiCallsTo(const QString& host) const {
    int count = 0;
    for (const auto& entry : service().requests()) {
      // Compares the whole host, so calls to api2 are not counted for api.
      if (entry.value("host", "") == host.toStdString()) ++count;
    }
    return count;
  }

  std::shared_ptr<NetworkHttpClient> client_;
  testing::MemoryPreferenceStore preferences_;
  // Set once and then still, unlike the real clock, which the tests use for the expiry times in
  // records.
  QDateTime now_ = QDateTime::currentDateTimeUtc();
};

TEST_F(ServiceAccessTest, LookupAdoptsTheNewestUsableRecord) {
  const qint64 past = QDateTime::currentSecsSinceEpoch() - 3600;
  // Serial 8 would beat the 4 it is published with, so adopting it would show at once that the
  // signature was not checked.
  json badlySigned = record(8, {kApi2});
  badlySigned["corrupt_signature"] = true;
  struct Case {
    const char* name;
    json records;
    qint64 serial;
    QString first;
  };
  // The numbers are chosen so that a wrong choice is visible. The expired record, for example, has
  // serial 9 against 3, and would win if only serials were compared.
  const std::vector<Case> cases = {
      {"highest serial", {record(5, {kApi2}), record(7, {kApi3})}, 7, prefix(kApi3)},
      {"equal serials: first in answer order",
       {record(7, {kApi3}), record(7, {kApi2})},
       7,
       prefix(kApi3)},
      {"expired skipped", {record(9, {kApi2}, past), record(3, {kApi3})}, 3, prefix(kApi3)},
      {"broken records skipped",
       {json{{"raw", "tv1.AAAA"}}, badlySigned, record(4, {kApi3 + "/edge"})},
       4,
       prefix(kApi3, "/edge")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A configuration held from the case before would interfere: with serial 7 still stored, the
    // records with 3 and 4 would count as older and not be adopted.
    preferences_ = {};
    service().set({{"records", c.records}});
    auto endpoints = this->endpoints();
    EXPECT_TRUE(runTask(endpoints->refresh()));
    ASSERT_TRUE(endpoints->config());
    EXPECT_EQ(endpoints->config()->serial(), c.serial);
    // The default origin stays behind the record's own prefixes as the last resort.
    EXPECT_EQ(texts(endpoints->prefixes()), (QStringList{c.first, prefix(kApi)}));
    // Adopted configurations survive a restart.
    auto restarted = this->endpoints();
    // No refresh runs on this instance, so the configuration can only have been read from the
    // preferences.
    ASSERT_TRUE(restarted->config());
    EXPECT_EQ(restarted->config()->serial(), c.serial);
  }
}

TEST_F(ServiceAccessTest, HeldConfigurationIsReplacedOnlyByANewerOrEqualOne) {
  service().set({{"records", {record(7, {kApi2, kApi3})}}});
  auto endpoints = this->endpoints();
  EXPECT_TRUE(runTask(endpoints->refresh(true)));
  // Moves api3 to the front of the order, ahead of api2, which the record names first.
  endpoints->markWorking(service().url(kApi3));

  // Same serial and prefixes with a new expiry: kept, stored, not a change, working prefix kept.
  const qint64 later = QDateTime::currentSecsSinceEpoch() + 7200;
  service().set({{"records", {record(7, {kApi2, kApi3}, later)}}});
  // false means that no change was reported, not that nothing happened: the new expiry is taken
  // over and written to the preferences, as the checks below show.
  EXPECT_FALSE(runTask(endpoints->refresh(true)));
  EXPECT_EQ(endpoints->config()->expiresAt()->toSecsSinceEpoch(), later);
  EXPECT_EQ(texts(endpoints->prefixes()),
            (QStringList{prefix(kApi3), prefix(kApi2), prefix(kApi)}));
  EXPECT_TRUE(QString(*preferences_.text("apiEndpoints")).contains(QString::number(later)));

  // An older serial is not adopted.
  service().set({{"records", {record(5, {kApi})}}});
  EXPECT_FALSE(runTask(endpoints->refresh(true)));
  EXPECT_EQ(endpoints->config()->serial(), 7);

  // The same serial with other prefixes is a change and starts again from the first prefix.
  service().set({{"records", {record(7, {kApi3, kApi2})}}});
  // The order of the prefixes is part of the configuration, so the same two hosts the other way
  // round count as a change.
  EXPECT_TRUE(runTask(endpoints->refresh(true)));
  EXPECT_EQ(texts(endpoints->prefixes()),
            (QStringList{prefix(kApi3), prefix(kApi2), prefix(kApi)}));
}

TEST_F(ServiceAccessTest, OrdinaryRefreshesAreThrottledAndShareOneLookup) {
  service().set({{"records", {record(3, {kApi2})}}});
  auto endpoints = this->endpoints();
  service().clearRequests();

  // The endpoints come in as a parameter and not as a capture, because a coroutine keeps its
  // parameters in its own frame, while captures live in the lambda object. QCoro tasks run from
  // the call on, so all three overlap before the first co_await.
  auto both = [](std::shared_ptr<ApiEndpoints> e) -> QCoro::Task<std::pair<bool, bool>> {
    auto first = e->refresh();
    auto second = e->refresh();               // while the first runs: turned away at once
    auto failover = e->refreshForFailover();  // joins the running one
    const bool a = co_await std::move(first);
    const bool b = co_await std::move(second);
    const bool c = co_await std::move(failover);
    // Folds two results into one: the second value is false only if the plain refresh was turned
    // away, b false, and the joining one shared the success, c true.
    co_return std::pair{a, b || !c};
  };
  const auto [first, secondOrNotJoined] = runTask(both(endpoints));
  EXPECT_TRUE(first);
  EXPECT_FALSE(secondOrNotJoined);
  const auto lookups = service().requests().size();

  // 599 s after the first lookup a refresh is still held back; the 2 s added below make 601 and
  // let it run. Both return false, so only the number of logged requests tells them apart.
  now_ = now_.addSecs(599);
  EXPECT_FALSE(runTask(endpoints->refresh()));
  EXPECT_EQ(service().requests().size(), lookups) << "a throttled refresh sent requests";

  now_ = now_.addSecs(2);
  EXPECT_FALSE(runTask(endpoints->refresh()));  // ran, same configuration
  EXPECT_GT(service().requests().size(), lookups);
}

TEST_F(ServiceAccessTest, FirstResolverWithARecordWins) {
  const json slow = {{"prefix", prefix(kResolvers[0]).toStdString()}, {"delay", 1}};
  struct Case {
    const char* name;
    json settings;
    std::optional<qint64> serial;
  };
  // In the first case the record with serial 9 is held back for a second and 4 wins by arriving
  // sooner. The second and third differ only in the last resolver: the "mixed" answer still yields
  // serial 6, and with a 500 in its place nothing is left to adopt.
  const std::vector<Case> cases = {
      {"the quicker answer, not the higher serial",
       {{"records_by_resolver",
         {{kResolvers[0].toStdString(), {record(9, {kApi2})}},
          {kResolvers[1].toStdString(), {record(4, {kApi3})}},
          {kResolvers[2].toStdString(), json::array()},
          {kResolvers[3].toStdString(), json::array()}}},
        {"failures", {slow}}},
       4},
      {"broken answers lose to a usable one",
       {{"records", {record(6, {kApi2})}},
        {"failures",
         {{{"prefix", prefix(kResolvers[0]).toStdString()}, {"dns", "short"}},
          {{"prefix", prefix(kResolvers[1]).toStdString()}, {"dns", "rcode"}},
          {{"prefix", prefix(kResolvers[2]).toStdString()}, {"dns", "truncated"}},
          {{"prefix", prefix(kResolvers[3]).toStdString()}, {"dns", "mixed"}}}}},
       6},
      {"every resolver broken",
       {{"records", {record(6, {kApi2})}},
        {"failures",
         {{{"prefix", prefix(kResolvers[0]).toStdString()}, {"dns", "short"}},
          {{"prefix", prefix(kResolvers[1]).toStdString()}, {"dns", "rcode"}},
          {{"prefix", prefix(kResolvers[2]).toStdString()}, {"dns", "truncated"}},
          {{"prefix", prefix(kResolvers[3]).toStdString()}, {"status", 500}}}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before set, such as records_by_resolver, which set would leave in place
    // for a case that does not name it.
    service().reset();
    service().set(c.settings);
    preferences_ = {};
    auto endpoints = this->endpoints();
    EXPECT_EQ(runTask(endpoints->refresh()), c.serial.has_value());
    EXPECT_EQ(endpoints->config() ? std::optional(endpoints->config()->serial()) : std::nullopt,
              c.serial);
  }
}

// The first resolver answers at once with a record that cannot be adopted; the others answer a
// good one a moment later.
TEST_F(ServiceAccessTest, AnUnusableFirstAnswerDoesNotEndTheRace) {
  const qint64 past = QDateTime::currentSecsSinceEpoch() - 3600;
  json badlySigned = record(9, {kApi2});
  badlySigned["corrupt_signature"] = true;
  json foreign = record(9, {kApi2});
  foreign["foreign_signer"] = true;
  json slow = json::array();
  for (int i = 1; i < 4; ++i) {
    slow.push_back({{"prefix", prefix(kResolvers[i]).toStdString()}, {"delay", 0.3}});
  }
  struct Case {
    const char* name;
    json quick;
    std::optional<qint64> held;
  };
  const std::vector<Case> cases = {
      {"bad signature", badlySigned, std::nullopt},
      {"foreign signer", foreign, std::nullopt},
      {"expired", record(9, {kApi2}, past), std::nullopt},
      {"older than the held one", record(5, {kApi2}), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().reset();
    preferences_ = {};
    auto endpoints = this->endpoints();
    if (c.held) {
      service().set({{"records", {record(*c.held, {kApi2})}}});
      ASSERT_TRUE(runTask(endpoints->refresh(true)));
    }
    service().set({{"records", {record(8, {kApi3})}},
                   {"records_by_resolver", {{kResolvers[0].toStdString(), {c.quick}}}},
                   {"failures", slow}});
    EXPECT_TRUE(runTask(endpoints->refresh(true)));
    ASSERT_TRUE(endpoints->config());
    EXPECT_EQ(endpoints->config()->serial(), 8);
    EXPECT_EQ(texts(endpoints->prefixes()), (QStringList{prefix(kApi3), prefix(kApi)}));
  }
}

TEST_F(ServiceAccessTest, TheHeadLimitLeavesASlowBodyToTheCallsDeadline) {
  auto endpoints = this->endpoints();
  auto failover = std::make_shared<EndpointClient>(client_, endpoints, "127.0.0.1", 1s);
  const json stall = {{"prefix", prefix(kApi).toStdString()}, {"stall", 2}, {"stall_after", 3}};
  HttpRequest request;
  request.url = service().url(kApi, "/jiasu/quota");

  service().set({{"failures", {stall}}});
  auto slow = runTask(failover->send(request));
  EXPECT_EQ(json::parse(runTask(slow.readAll()).toStdString()).at("code"), 400);

  service().set({{"failures", {stall}}});
  service().clearRequests();
  request.deadline = 1500ms;
  auto cut = runTask(failover->send(request));
  EXPECT_THROW(runTask(cut.readAll()), TimeoutFailure);
  // The service notes the dropped client once its stall ends.
  json logged;
  EXPECT_TRUE(testing::waitFor(
      [&] {
        logged = service().requests();
        return !logged.empty() && logged.back().value("client_dropped", false);
      },
      10s));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].value("client_dropped", false), true) << logged.dump();
}

TEST_F(ServiceAccessTest, FailoverMovesOnlyPastUnavailablePrefixes) {
  service().set({{"records", {record(2, {kApi2, kApi3})}}});
  auto endpoints = this->endpoints();
  ASSERT_TRUE(runTask(endpoints->refresh(true)));
  auto failover = std::make_shared<EndpointClient>(client_, endpoints, "127.0.0.1", 2s);

  HttpRequest request;
  request.method = "GET";
  // The address names api, yet the attempts start with the working prefix, api2: the client puts
  // the prefix in place of the origin.
  request.url = service().url(kApi, "/jiasu/quota");
  // Leaves room for a first attempt that uses up its 2 s and for the one after it.
  request.deadline = 20s;

  // Without the envelope the service refuses the call: an answer like any other.
  constexpr int kRefused = 400;
  struct Case {
    const char* name;
    json failures;
    int status;
    QString answeredBy;
  };
  const std::vector<Case> cases = {
      {"503, then the next answers",
       {{{"prefix", prefix(kApi2).toStdString()}, {"status", 503}}},
       kRefused,
       kApi3},
      {"dropped connection",
       {{{"prefix", prefix(kApi2).toStdString()}, {"drop", true}}},
       kRefused,
       kApi3},
      {"TLS handshake refused",
       {{{"prefix", prefix(kApi2).toStdString()}, {"tls_fail", true}}},
       kRefused,
       kApi3},
      {"head later than the attempt limit",
       {{{"prefix", prefix(kApi2).toStdString()}, {"delay", 4}}},
       kRefused,
       kApi3},
      {"500 is an answer",
       {{{"prefix", prefix(kApi2).toStdString()}, {"status", 500}}},
       500,
       kApi2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases leave api3 in front, so api2 is put back first; otherwise its failure would
    // not be met.
    endpoints->markWorking(service().url(kApi2));
    service().set({{"failures", c.failures}});
    service().clearRequests();
    auto response = runTask(failover->send(request));
    EXPECT_EQ(response.status(), c.status);
    // The prefix that answered moves to the front, so later calls begin there. A 500 keeps api2 in
    // front because it counts as an answer.
    EXPECT_EQ(texts(endpoints->prefixes()).first(), prefix(c.answeredBy));
  }
}

TEST_F(ServiceAccessTest, SecondPassTriesOnlyPrefixesANewConfigurationBrings) {
  // Held: serial 1 on api2. Published: serial 2 on api2 and api3.
  ASSERT_TRUE(preferences_.setText(
      "apiEndpoints",
      QString::fromStdString(json{{"s", 1}, {"a", {prefix(kApi2).toStdString()}}}.dump())));
  service().set({{"records", {record(2, {kApi2, kApi3})}},
                 {"failures",
                  {{{"prefix", prefix(kApi2).toStdString()}, {"status", 503}},
                   {{"prefix", prefix(kApi).toStdString()}, {"status", 504}}}}});
  // Created after the preferences were written, since the held configuration is read at the start.
  auto endpoints = this->endpoints();
  auto failover = std::make_shared<EndpointClient>(client_, endpoints, "127.0.0.1", 2s);
  service().clearRequests();
  HttpRequest request;
  request.url = service().url(kApi, "/jiasu/quota");
  // First pass: api2 gives 503 and api gives 504. The lookup then brings serial 2, whose only new
  // prefix is api3, so the second pass tries that one alone and gets the 400.
  auto response = runTask(failover->send(request));
  EXPECT_EQ(response.status(), 400);
  EXPECT_EQ(endpoints->config()->serial(), 2);
  EXPECT_EQ(apiCallsTo(kApi2), 1) << "api2 was tried again in the second pass";
  EXPECT_EQ(texts(endpoints->prefixes()).first(), prefix(kApi3));
}

TEST_F(ServiceAccessTest, EveryPrefixUnavailableReturnsTheLastFailure) {
  auto endpoints = this->endpoints();
  auto failover = std::make_shared<EndpointClient>(client_, endpoints, "127.0.0.1", 2s);
  // No configuration is held, so the default origin is the only prefix to try, and its 502 becomes
  // the failure.
  service().set({{"failures", {{{"prefix", prefix(kApi).toStdString()}, {"status", 502}}}}});
  HttpRequest request;
  request.url = service().url(kApi, "/jiasu/quota");
  try {
    runTask(failover->send(request));
    // Without this the test would pass if send returned normally.
    FAIL() << "no failure";
  } catch (const NetworkFailure& failure) {
    EXPECT_EQ(failure.message(), "HTTP 502");
  }
}

TEST_F(ServiceAccessTest, EnvelopeRoundTripWithTheService) {
  // Assembled as the app does it: envelope over failover over the plain client.
  const ServiceClient assembled = makeServiceClient(client_, preferences_, settings());
  // A reference into assembled, which has to stay alive as long as api is used.
  HttpClient& api = *assembled.api;
  const json update = {{"versionNum", 42}, {"downloadUri", "https://example.test/x"}};
  service().set({{"update", update}});
  service().clearRequests();

  // The device name is not ASCII, so the comparison of the logged identity at the end also checks
  // that UTF-8 gets through unchanged.
  const QString identity = QStringLiteral(
      "DEVICE_ID(0123456789abcdef0123456789abcdef) DEVICE_NAME(张三的电脑) DEVICE_TYPE(Linux) "
      "PACKAGE_NAME(tervane) VERSION(1.0.0) BUILDNUMBER(1)");
  HttpRequest request;
  request.method = "POST";
  request.url = service().url(kApi, "/jiasu/appversion");
  request.headers = {{"x-user-agent", identity.toUtf8()}, {"Content-Type", "application/json"}};
  const json body = {{"version", "1.0.0"},
                     {"versionNum", "1"},
                     {"platform", "linux"},
                     {"packageName", "tervane"},
                     {"udid", ""}};
  request.body = QByteArray::fromStdString(body.dump());
  request.followRedirects = false;
  request.deadline = 15s;

  auto response = runTask(api.send(request));
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
  const auto answer = json::parse(runTask(response.readAll()).toStdString());
  EXPECT_EQ(answer.at("code"), 0);
  EXPECT_EQ(answer.at("data"), update);

  const auto logged = service().requests();
  // Lookups are logged as well, so a single entry means that the call went out once and that no
  // resolver was asked.
  ASSERT_EQ(logged.size(), 1u) << logged.dump();
  EXPECT_EQ(logged[0].value("deviceId", ""), "0123456789abcdef0123456789abcdef");
  // Compared as parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(json::parse(logged[0].value("body", "null")), body);
  EXPECT_EQ(logged[0].value("identity", ""), identity.toStdString());
}

TEST_F(ServiceAccessTest, AnswersOverFourMebibytesAreRefused) {
  const ServiceClient assembled = makeServiceClient(client_, preferences_, settings());
  const auto call = [&]() {
    const json body = {{"version", "1.0.0"},
                       {"versionNum", "1"},
                       {"platform", "linux"},
                       {"packageName", "tervane"},
                       {"udid", ""}};
    auto request = service_call::apiRequest(
        "POST", service().url(kApi, "/jiasu/appversion"),
        QStringLiteral("DEVICE_ID(0123456789abcdef0123456789abcdef) DEVICE_NAME(pc) "
                       "DEVICE_TYPE(Linux) PACKAGE_NAME(tervane) VERSION(1.0.0) BUILDNUMBER(1)"),
        15s);
    service_call::setJsonBody(request, nlohmann::ordered_json(body));
    return runTask(service_call::exchange(assembled.api, request));
  };
  struct Case {
    const char* name;
    bool encrypted;
    std::size_t padding;
    bool refused;
  };
  const Case cases[] = {
      // Sealed, a 2 MiB answer grows by a third and still fits.
      {"sealed, 2 MiB", true, 2u << 20, false},
      {"sealed, 4 MiB", true, 4u << 20, true},
      {"clear, 4 MiB less a little", false, (4u << 20) - 100, false},
      {"clear, 4 MiB", false, 4u << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = {{"code", 0}, {"data", {{"pad", std::string(c.padding, 'x')}}}};
    service().set(
        {{"encrypt_responses", c.encrypted}, {"overrides", {{"appversion", {{"json", answer}}}}}});
    if (!c.refused) {
      const auto got = call();
      EXPECT_EQ(json::parse(got.body.toStdString()), answer);
      continue;
    }
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const FormatFailure& failure) {
      EXPECT_EQ(failure.message(), QStringLiteral("服务返回的数据超过 4 MiB"));
    }
  }
}

TEST_F(ServiceAccessTest, UndecryptableAnswerFails) {
  auto endpoints = this->endpoints();
  auto failover = std::make_shared<EndpointClient>(client_, endpoints, "127.0.0.1");
  EncryptedApiClient api(failover, "127.0.0.1", std::make_shared<ApiCipher>());
  for (const char* broken : {"padding", "base64"}) {
    SCOPED_TRACE(broken);
    service().set(
        {{"failures", {{{"prefix", prefix(kApi).toStdString()}, {"undecryptable", broken}}}}});
    HttpRequest request;
    request.url = service().url(kApi, "/jiasu/quota");
    request.headers = {{"x-user-agent", "DEVICE_ID(0123456789abcdef0123456789abcdef)"}};
    // The failure has to come from send itself, before a response reaches the caller.
    EXPECT_THROW(runTask(api.send(request)), FormatFailure);
  }
}

}  // namespace
}  // namespace tervane::app
