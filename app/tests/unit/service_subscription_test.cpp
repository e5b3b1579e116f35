// The official subscription and the quota: answers and headers of the service, the records'
// arithmetic and their stored form.
#include <gtest/gtest.h>

#include <memory>

#include "core/failures.h"
#include "service/subscription/subscription_api.h"
#include "support/failure_outcome.h"
#include "support/run_task.h"
#include "support/scripted_http_client.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::apiFailure;
using testing::ExpectedRequest;
using testing::failureOf;
using testing::FailureOutcome;
using testing::formatFailure;
using testing::runTask;
using testing::ScriptedHttpClient;

const QByteArray kIdentity = "DEVICE_ID(0123456789abcdef0123456789abcdef) DEVICE_NAME(DESK)";
const QString kOrigin = QStringLiteral("https://acct.example.net");
// Marks the cases in which fetch has to succeed; the quota header test chooses its branch by
// comparing with it.
const FailureOutcome kNone{"none", {}, std::nullopt};

// The entries bring their own indentation and line end, so they can be joined in any order under
// one "proxies:" key. This is the only one with a public-key in its reality-opts, and the only one
// the subscription is expected to keep.
const QByteArray kReality =
    "  - {name: JP Reality, type: vless, server: r.example.net, port: 443, uuid: u1, tls: true,"
    " servername: www.example.com, reality-opts: {public-key: pk1, short-id: 0a}}\n";
const QByteArray kTrojan =
    "  - {name: Trojan, type: trojan, server: t.example.net, port: 443, password: p}\n";
// The same protocol as the Reality entry but without reality-opts, so the type alone must not be
// enough to keep a node.
const QByteArray kPlainVless =
    "  - {name: Plain, type: vless, server: v.example.net, port: 443, uuid: u2}\n";
// Has reality-opts but no public-key, so the presence of the block must not be enough either.
const QByteArray kRealityWithoutKey =
    "  - {name: No key, type: vless, server: k.example.net, port: 443, uuid: u3, tls: true,"
    " reality-opts: {short-id: 0a}}\n";

QByteArray clash(const QByteArray& entries) {
  return "proxies:\n" + entries;
}

QStringList names(const QList<ProxyNode>& nodes) {
  QStringList list;
  for (const auto& node : nodes) list.append(node.name());
  return list;
}

struct Fixture {
  // Has to stay above api: members are initialized in the order of their declaration, and the
  // initializer of api uses http.
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  SubscriptionApi api{http, [] { return identity(); }};

  // Static, so the coroutine holds no pointer to a Fixture and depends only on a constant of the
  // file.
  static QCoro::Task<QString> identity() { co_return QString::fromUtf8(kIdentity); }
};

json limitedQuota() {
  return {{"limit", 100},
          {"upload", 10},
          {"download", 20},
          {"reserved", 5},
          {"unlimited", false},
          {"start", "2024-05-01T00:00:00+08:00"},
          {"end", "2024-06-01T00:00:00+08:00"}};
}

// Takes the object by value and returns the changed copy, so the base stays intact and calls can
// be nested to change several keys. A discarded value erases the key, while nullptr stores a JSON
// null; the tests need both, as a missing key and a null one are different input.
json with(json object, const char* key, json value) {
  if (value.is_discarded()) {
    object.erase(key);
  } else {
    object[key] = std::move(value);
  }
  return object;
}

const json kRemove = json(json::value_t::discarded);

TEST(ParseUserInfo, KeepsOnlyWellFormedItems) {
  struct Case {
    const char* header;
    QMap<QString, qint64> values;
  };
  // In the second header " upload = 10 " is trimmed and kept, while "abc" is no number, "total"
  // has no value, "expire=1=2" has one equals sign too many and the empty items are skipped. A
  // repeated key keeps its last value. A fraction is dropped, but a negative integer is kept, so
  // range checks are left to whoever uses the map.
  const std::vector<Case> cases{
      {"upload=10; download=20; total=1000; expire=1700000000",
       {{"upload", 10}, {"download", 20}, {"total", 1000}, {"expire", 1700000000}}},
      {" upload = 10 ;download=abc;total;expire=1=2;;", {{"upload", 10}}},
      {"upload=1;upload=2", {{"upload", 2}}},
      {"total=1.5;download=-3", {{"download", -3}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseUserInfo(QString::fromUtf8(c.header)), c.values) << c.header;
  }
}

TEST(AccountQuota, ReadsItsStoredForm) {
  const auto quota = AccountQuota::fromJson(limitedQuota());
  EXPECT_EQ(quota.limit(), 100);
  EXPECT_EQ(quota.upload(), 10);
  EXPECT_EQ(quota.download(), 20);
  EXPECT_EQ(quota.reserved(), 5);
  EXPECT_FALSE(quota.unlimited());
  ASSERT_TRUE(quota.start() && quota.end());
  // Midnight at +08:00 on 1 May is 16:00 UTC on 30 April, which is 1714492800. Reading the text
  // without its offset would give a value 28800 seconds higher.
  EXPECT_EQ(quota.start()->toSecsSinceEpoch(), 1714492800);
  EXPECT_EQ(quota.end()->toSecsSinceEpoch(), 1717171200);
  EXPECT_EQ(AccountQuota::fromJson(quota.toJson()), quota);

  // Unlimited: the period is ignored, whatever it holds, and written as null.
  const auto unlimited = AccountQuota::fromJson(
      with(with(with(limitedQuota(), "unlimited", true), "limit", 0), "start", "not a date"));
  // The limit of 0 passes here only because the quota is unlimited; the next test has the same
  // limit refused for a limited one.
  EXPECT_TRUE(unlimited.unlimited());
  EXPECT_EQ(unlimited.start(), std::nullopt);
  // Comparing the text pins the order of the keys as well, which is not the alphabetical one that
  // a plain nlohmann::json would write.
  EXPECT_EQ(unlimited.toJson().dump(),
            R"({"limit":0,"upload":10,"download":20,"reserved":5,"unlimited":true,)"
            R"("start":null,"end":null})");

  // Null and missing both read as 0, so reserved is optional. Text or a negative number in its
  // place is still refused, as the next test shows.
  EXPECT_EQ(AccountQuota::fromJson(with(limitedQuota(), "reserved", nullptr)).reserved(), 0);
  EXPECT_EQ(AccountQuota::fromJson(with(limitedQuota(), "reserved", kRemove)).reserved(), 0);
}

TEST(AccountQuota, RefusesInvalidFigures) {
  // Each case spoils one thing in a quota that is otherwise valid, except the one for unlimited:
  // the text "true" is not the boolean, so the quota counts as limited, and the removed start is
  // then what makes it invalid.
  const std::vector<std::pair<const char*, json>> cases{
      {"limit 0 while limited", with(limitedQuota(), "limit", 0)},
      {"negative upload", with(limitedQuota(), "upload", -1)},
      {"negative reserved", with(limitedQuota(), "reserved", -1)},
      {"limit missing", with(limitedQuota(), "limit", kRemove)},
      {"limit as text", with(limitedQuota(), "limit", "100")},
      {"download as fraction", with(limitedQuota(), "download", 2.5)},
      {"reserved as text", with(limitedQuota(), "reserved", "5")},
      {"unlimited as text is limited, so needs a date",
       with(with(limitedQuota(), "unlimited", "true"), "start", kRemove)},
      {"bad date", with(limitedQuota(), "end", "2024-13-01T00:00:00")},
      {"date as number", with(limitedQuota(), "end", 1717171200)},
      {"not an object", json::array()},
  };
  for (const auto& [name, object] : cases) {
    SCOPED_TRACE(name);
    try {
      AccountQuota::fromJson(object);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormatFailure& failure) {
      // The message is the same whatever figure is wrong, so only the trace tells which case went
      // astray.
      EXPECT_EQ(failure.message(), QStringLiteral("流量额度数据无效"));
    }
  }
}

TEST(AccountQuota, RemainingStaysWithinTheLimit) {
  struct Case {
    qint64 limit, upload, download;
    bool unlimited;
    qint64 remaining;
  };
  // The result is the limit less upload and download, but not below 0: 100 - 30 - 90 would be -20
  // and gives 0. An unlimited quota gives 0 as well. In the case with three INT64_MAX, adding
  // upload and download first would overflow, so the calculation has to manage without that sum;
  // the last case checks that large values stay exact.
  const std::vector<Case> cases{
      {100, 30, 90, false, 0},
      {100, 10, 20, false, 70},
      {100, 0, 0, false, 100},
      {100, 100, 0, false, 0},
      {0, 10, 10, true, 0},
      {INT64_MAX, INT64_MAX, INT64_MAX, false, 0},
      {INT64_MAX, 1, 1, false, INT64_MAX - 2},
  };
  for (const auto& c : cases) {
    // Built directly, as fromJson refuses a limited quota without a period. Reserved is 0
    // throughout, so these figures say nothing about its influence.
    const AccountQuota quota(c.limit, c.upload, c.download, 0, c.unlimited, std::nullopt,
                             std::nullopt);
    EXPECT_EQ(quota.remaining(), c.remaining) << c.limit << " " << c.upload << " " << c.download;
  }
}

TEST(OfficialSubscription, KeepsOnlyRealityNodesAndSurvivesItsStoredForm) {
  const auto quota = AccountQuota::fromJson(limitedQuota());
  const OfficialSubscription original(
      QString::fromUtf8(clash(kTrojan + kReality + kPlainVless + kRealityWithoutKey)),
      QDateTime::fromString(QStringLiteral("2024-05-02T10:00:00Z"), Qt::ISODate), 1, 2, 3,
      QDateTime::fromSecsSinceEpoch(1700000000), quota);
  // Four entries go in. Trojan has another type, Plain has no reality-opts and No key lacks the
  // public-key, so one node remains.
  EXPECT_EQ(names(original.nodes()), QStringList{"JP Reality"});

  const auto stored = original.toJson();
  // Stored in milliseconds: the 1700000000 seconds given above become 1700000000000. Reading the
  // field as seconds would put the expiry far in the future.
  EXPECT_EQ(stored["expire"], 1700000000000);
  EXPECT_EQ(stored["fetched"], "2024-05-02T10:00:00.000Z");
  // Goes through text and back, so the check covers what would really be written and not just the
  // JSON value in memory.
  const auto restored = OfficialSubscription::fromJson(json::parse(stored.dump()));
  EXPECT_EQ(restored.text(), original.text());
  EXPECT_EQ(restored.fetched(), original.fetched());
  EXPECT_EQ(restored.upload(), 1);
  EXPECT_EQ(restored.download(), 2);
  EXPECT_EQ(restored.total(), 3);
  EXPECT_EQ(restored.expire(), original.expire());
  EXPECT_EQ(restored.quota(), quota);
  EXPECT_EQ(restored.nodes(), original.nodes());

  // The quota takes over the usage figures, with its limit as the total: 1, 2 and 3 become 40, 60
  // and 500. The expiry and the nodes come from the subscription and have to survive.
  const auto merged = restored.withQuota(AccountQuota(500, 40, 60, 0, false, {}, {}));
  EXPECT_EQ(merged.upload(), 40);
  EXPECT_EQ(merged.download(), 60);
  EXPECT_EQ(merged.total(), 500);
  EXPECT_EQ(merged.expire(), original.expire());
  EXPECT_EQ(merged.nodes(), original.nodes());
}

TEST(OfficialSubscription, ReadsOptionalFiguresAndRefusesWrongTypes) {
  // The quota here is text, which is read as no quota at all. An empty object is treated
  // differently: it is taken for a quota and refused for its missing figures, as the end of this
  // test shows.
  const json minimal{{"text", clash(kReality).toStdString()},
                     {"fetched", "2024-05-02T10:00:00"},
                     {"quota", "not an object"}};
  const auto read = OfficialSubscription::fromJson(minimal);
  EXPECT_EQ(read.upload(), 0);
  EXPECT_EQ(read.total(), 0);
  EXPECT_EQ(read.expire(), std::nullopt);
  EXPECT_EQ(read.quota(), std::nullopt);
  // Absent values are written as explicit nulls, so the keys are present in the stored form even
  // when nothing is known.
  EXPECT_NE(read.toJson().dump().find(R"("expire":null,"quota":null)"), std::string::npos);

  // Optional means that a figure may be missing, not that it may have another type: upload as text
  // and expire as a fraction are refused, just like a missing text or a date that can't be read.
  for (const auto& bad : {with(minimal, "text", kRemove), with(minimal, "fetched", "yesterday"),
                          with(minimal, "upload", "1"), with(minimal, "expire", 1.5)}) {
    EXPECT_THROW(OfficialSubscription::fromJson(bad), FormatFailure) << bad.dump();
  }
  EXPECT_THROW(OfficialSubscription::fromJson(with(minimal, "quota", json::object())),
               FormatFailure);
}

TEST(SubscriptionApi, FetchSendsTheTokenAndReadsTheFigures) {
  Fixture f;
  f.http->answer(
      200, clash(kTrojan + kReality),
      {{"Subscription-Userinfo", "upload=10; download=20; total=1000; expire=1700000000"}});
  const auto subscription = runTask(f.api.fetch(kOrigin, QStringLiteral("tok-1")));
  ASSERT_EQ(f.http->requests().size(), 1);
  testing::expectRequest(
      f.http->requests()[0],
      ExpectedRequest{"GET",
                      "https://acct.example.net/jiasu/subscribe/clash?protocol=reality",
                      {{"x-user-agent", kIdentity}, {"token", "tok-1"}},
                      std::nullopt,
                      15s});
  // The text keeps the Trojan entry as it was received; the choice of nodes affects only nodes().
  EXPECT_EQ(subscription.text(), QString::fromUtf8(clash(kTrojan + kReality)));
  EXPECT_EQ(names(subscription.nodes()), QStringList{"JP Reality"});
  EXPECT_EQ(subscription.upload(), 10);
  EXPECT_EQ(subscription.download(), 20);
  EXPECT_EQ(subscription.total(), 1000);
  ASSERT_TRUE(subscription.expire());
  EXPECT_EQ(subscription.expire()->toSecsSinceEpoch(), 1700000000);
  // Usage figures alone make no quota: this answer has no X-Tervane-Quota header.
  EXPECT_EQ(subscription.quota(), std::nullopt);
  // The time of the fetch is not known in advance, so only its validity can be checked.
  EXPECT_TRUE(subscription.fetched().isValid());
}

TEST(SubscriptionApi, FetchReadsTheQuotaHeaders) {
  const QList<HttpHeader> monthly{
      {"Subscription-Userinfo", "upload=10; download=20; total=1000"},
      {"X-Tervane-Quota", "account-month-v1"},
      {"X-Tervane-Quota-Unlimited", "false"},
      {"X-Tervane-Quota-Reserved", "7"},
      {"X-Tervane-Quota-Start", "2024-05-01T00:00:00+08:00"},
      {"X-Tervane-Quota-End", "2024-06-01T00:00:00+08:00"},
  };
  // Leaves out the named header and, when a value is given, appends the new one at the end;
  // std::nullopt therefore removes it. The shared list stays as it is for the next case.
  const auto replaced = [&monthly](const QByteArray& name, std::optional<QByteArray> value) {
    QList<HttpHeader> headers;
    for (const auto& header : monthly) {
      if (header.first != name) headers.append(header);
    }
    if (value) headers.append({name, *value});
    return headers;
  };
  {
    Fixture f;
    f.http->answer(200, clash(kReality), monthly);
    const auto quota = runTask(f.api.fetch(kOrigin, QStringLiteral("t"))).quota();
    ASSERT_TRUE(quota);
    // The quota is put together from two sources: limit, upload and download come from
    // Subscription-Userinfo, where total=1000 becomes the limit, while reserved and the period
    // come from the X-Tervane headers.
    EXPECT_EQ(*quota, AccountQuota::fromJson(json{{"limit", 1000},
                                                  {"upload", 10},
                                                  {"download", 20},
                                                  {"reserved", 7},
                                                  {"unlimited", false},
                                                  {"start", "2024-05-01T00:00:00+08:00"},
                                                  {"end", "2024-06-01T00:00:00+08:00"}}));
  }
  struct Case {
    const char* name;
    QList<HttpHeader> headers;
    FailureOutcome failure;
    // Defaults to false so that cases expecting a failure, or no quota, can leave it out.
    bool hasQuota = false;
  };
  // An unknown quota kind is no error: the fetch succeeds without a quota. Once the kind is known,
  // the headers are read strictly: "TRUE" is refused and so is a missing unlimited header, while a
  // missing reserved is accepted. One missing end of the period is enough to refuse a limited
  // quota, and so is a Userinfo without a total.
  const std::vector<Case> cases{
      {"other quota kind: none", replaced("X-Tervane-Quota", "account-month-v2"), kNone},
      {"unlimited without a period", replaced("X-Tervane-Quota-Unlimited", "true"), kNone, true},
      {"reserved absent", replaced("X-Tervane-Quota-Reserved", std::nullopt), kNone, true},
      {"unlimited in capitals", replaced("X-Tervane-Quota-Unlimited", "TRUE"),
       formatFailure("流量限额状态无效")},
      {"unlimited absent", replaced("X-Tervane-Quota-Unlimited", std::nullopt),
       formatFailure("流量限额状态无效")},
      {"reserved not an integer", replaced("X-Tervane-Quota-Reserved", "7.5"),
       formatFailure("流量额度数据无效")},
      {"no period", replaced("X-Tervane-Quota-End", std::nullopt),
       formatFailure("流量额度数据无效")},
      {"limited without total", replaced("Subscription-Userinfo", "upload=1"),
       formatFailure("流量额度数据无效")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.http->answer(200, clash(kReality), c.headers);
    auto fetching = f.api.fetch(kOrigin, QStringLiteral("t"));
    if (c.failure == kNone) {
      // A task can only be moved, not copied, so it is handed over in whichever branch runs.
      EXPECT_EQ(runTask(std::move(fetching)).quota().has_value(), c.hasQuota);
    } else {
      EXPECT_EQ(failureOf(std::move(fetching)), c.failure);
    }
  }
}

TEST(SubscriptionApi, FetchTurnsErrorAnswersIntoFailures) {
  struct Case {
    int status;
    QByteArray body;
    FailureOutcome failure;
  };
  // A body that begins with a brace after optional white space is treated as an error answer, even
  // with code 0, because a subscription is expected as YAML. Code 7 means an expired login only
  // together with a boolean reload; with the text "true" the service's own message is used, and
  // without any message a general one. The status comes first: a 401 is reported as such although
  // its body asks for a reload. A list without usable nodes is a failure, not an empty
  // subscription.
  const std::vector<Case> cases{
      {200, R"( {"code":0,"data":{}})", apiFailure("线路订阅失败")},
      {200, "\n\t{\"code\":7,\"data\":{\"reload\":true}}", apiFailure("登录已失效，请重新登录", 7)},
      {200, R"({"code":7})", apiFailure("线路订阅失败")},
      {200, R"({"code":7,"data":{"reload":"true"},"msg":"请重新登录"})", apiFailure("请重新登录")},
      {200, R"({"code":3,"msg":"账号已停用"})", apiFailure("账号已停用")},
      {200, "{not json", formatFailure("线路订阅响应格式错误")},
      {401, R"({"code":7,"data":{"reload":true}})", apiFailure("线路订阅 HTTP 401")},
      {200, clash(kTrojan + kPlainVless),
       formatFailure("当前账号尚无可用的稳定线路，请联系管理员配置")},
      {200, "proxies: 5\n", formatFailure("订阅内容不是有效的 Clash 配置")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    Fixture f;
    f.http->answer(c.status, c.body);
    EXPECT_EQ(failureOf(f.api.fetch(kOrigin, QStringLiteral("t"))), c.failure);
  }
}

TEST(SubscriptionApi, RefusesAnOriginThatIsNotAnHttpsRoot) {
  Fixture f;
  EXPECT_EQ(failureOf(f.api.fetch(QStringLiteral("https://acct.example.net/api"), "t")),
            formatFailure("服务地址配置错误：需要 HTTPS 根地址"));
  EXPECT_EQ(failureOf(f.api.accountQuota(QStringLiteral("http://acct.example.net"), "t")),
            formatFailure("服务地址配置错误：需要 HTTPS 根地址"));
  // Both calls have to refuse the origin before anything is sent, so the token never leaves for a
  // wrong address. No answer is scripted for this reason.
  EXPECT_TRUE(f.http->requests().isEmpty());
}

TEST(SubscriptionApi, AccountQuotaReadsTheQuotaAnswer) {
  {
    Fixture f;
    f.http->answerJson({{"code", 0}, {"data", {{"enforced", true}, {"quota", limitedQuota()}}}});
    EXPECT_EQ(runTask(f.api.accountQuota(kOrigin, QStringLiteral("tok-1"))),
              AccountQuota::fromJson(limitedQuota()));
    ASSERT_EQ(f.http->requests().size(), 1);
    testing::expectRequest(f.http->requests()[0],
                           ExpectedRequest{"GET",
                                           "https://acct.example.net/jiasu/quota",
                                           {{"x-user-agent", kIdentity}, {"token", "tok-1"}},
                                           std::nullopt,
                                           12s});
  }
  struct Case {
    int status;
    QByteArray body;
    FailureOutcome failure;
  };
  // Enforced has to be the boolean true; the text "true" counts as not enabled. Unlike fetch, this
  // call passes the service's code on, but only when it is a number: 4 is kept, while "4" gives
  // the same message without a code. The 500 is reported by its status, before the empty body
  // could fail as JSON.
  const std::vector<Case> cases{
      {200, R"({"code":0,"data":{"enforced":false}})", apiFailure("流量额度尚未启用")},
      {200, R"({"code":0,"data":{"enforced":"true","quota":{}}})", apiFailure("流量额度尚未启用")},
      {200, R"({"code":0,"data":{"enforced":true,"quota":{"limit":0,"upload":0,"download":0}}})",
       formatFailure("流量额度数据无效")},
      {200, R"({"code":0,"data":null})", formatFailure("流量额度响应格式错误")},
      {200, "[]", formatFailure("流量额度响应格式错误")},
      {200, R"({"code":7,"msg":"登录已失效"})", apiFailure("登录已失效", 7)},
      {200, R"({"code":4})", apiFailure("流量额度读取失败", 4)},
      {200, R"({"code":"4"})", apiFailure("流量额度读取失败")},
      {500, "", apiFailure("流量额度 HTTP 500")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    Fixture f;
    f.http->answer(c.status, c.body);
    EXPECT_EQ(failureOf(f.api.accountQuota(kOrigin, QStringLiteral("t"))), c.failure);
  }
}

TEST(SubscriptionApi, AccountQuotaPassesTheTimeOutOn) {
  Fixture f;
  f.http->fail(TimeoutFailure(QStringLiteral("请求超时")));
  // The failure keeps its type and message instead of being turned into an API failure, so callers
  // can still tell a time-out from a refusal.
  EXPECT_EQ(failureOf(f.api.accountQuota(kOrigin, QStringLiteral("t"))),
            (FailureOutcome{"timeout", QStringLiteral("请求超时"), std::nullopt}));
}

}  // namespace
}  // namespace tervane::app
