// Account operations against a scripted service: the exact requests, the answer shapes the
// service may send, and the local checks that must send nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/failures.h"
#include "service/account/account_api.h"
#include "support/failure_outcome.h"
#include "support/run_task.h"
#include "support/scripted_http_client.h"

namespace tervane::app {

// GoogleTest finds PrintTo by argument-dependent lookup, which skips unnamed namespaces, so this
// must stay in the namespace of LoginDevice and outside the unnamed one below. It makes a failed
// comparison of device lists readable.
inline void PrintTo(const LoginDevice& device, std::ostream* out) {
  *out << device.deviceId.toStdString() << " " << device.lastLogin.toStdString()
       << (device.isCurrent ? " (current)" : "");
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::apiFailure;
using testing::ExpectedRequest;
using testing::failureOf;
using testing::FailureOutcome;
using testing::formatFailure;
using testing::runTask;
using testing::ScriptedHttpClient;
using testing::stateFailure;

// The x-user-agent header is expected to carry this text unchanged. The value in its DEVICE_ID
// group is also the deviceId of one entry in the device list test, which is how that entry becomes
// the current device.
const QByteArray kIdentity =
    "DEVICE_ID(0123456789abcdef0123456789abcdef) DEVICE_NAME(DESK) DEVICE_TYPE(Windows) "
    "PACKAGE_NAME(net.zandrivo.tervane) VERSION(1.2.0) BUILDNUMBER(120)";
// The two origins differ in host and port, so a request sent to the wrong one fails the URL
// comparison. Operations without a session use the default origin, and those given a session use
// the origin stored in it.
const QString kDefaultOrigin = QStringLiteral("https://api.example.net");
const QString kSessionOrigin = QStringLiteral("https://acct.example.net:8443");

// An empty email marks an account that has none bound yet. Passing std::nullopt gives a session
// whose user ID is not known, which makes bindAccount read the profile first.
AccountSession deviceSession(std::optional<QString> userId = QStringLiteral("42")) {
  return AccountSession({}, kSessionOrigin, QStringLiteral("tok-1"), false, std::move(userId));
}

// Differs from deviceSession only in having an email, which is enough for bindAccount to refuse
// it.
AccountSession emailSession() {
  return AccountSession(QStringLiteral("a@example.com"), kSessionOrigin, QStringLiteral("tok-1"),
                        false, QStringLiteral("42"));
}

// Sessions compare through their stored form, which also prints readably.
std::string text(const AccountSession& session) {
  return session.toJson().dump();
}

// Awaits a task for its outcome only.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
  // Dropping the result lets operations with different result types share one std::function
  // signature in the request table. Exceptions still leave through the co_await, so failureOf sees
  // them. The task is taken by value so that it lives in this coroutine's frame.
  co_await std::move(task);
}

// Wraps data in the success envelope. The code has to be the integer 0, since the text "0" and the
// number 0.0 are refused as a format error. Passing nullptr gives "data": null, which operations
// without a result accept.
json ok(json data) {
  return {{"code", 0}, {"data", std::move(data)}};
}

// One scripted client and one AccountApi wired to it. The api member must come after http, because
// members are initialized in the order of declaration and its initializer reads http. The identity
// callback captures this, so a Fixture must not be copied or moved: the copy's callback would
// still refer to the first object.
struct Fixture {
  std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
  int identities = 0;
  QString identity = QString::fromUtf8(kIdentity);
  // The callback reads identity when it is called, not when api is built, so a test can change
  // f.identity afterwards. Counting the calls lets a test check that one operation asks for the
  // identity just once.
  AccountApi api{http, QUrl(kDefaultOrigin), [this]() -> QCoro::Task<QString> {
                   ++identities;
                   co_return identity;
                 }};
};

// Puts the identity first, then the extra headers, then the content type when there is a body. A
// POST without a body, such as device/current, is expected without a content type.
QList<HttpHeader> headers(std::initializer_list<HttpHeader> extra, bool withBody = false) {
  QList<HttpHeader> all{{"x-user-agent", kIdentity}};
  all.append(QList<HttpHeader>(extra));
  if (withBody) all.append(HttpHeader("content-type", "application/json"));
  return all;
}

// Each row queues its answers, runs one operation and compares the recorded requests with the
// expected ones, in order. The bodies are ordered_json, which keeps the keys in the order they are
// written here.
TEST(AccountApi, SendsEachOperationAsTheServiceExpects) {
  struct Case {
    const char* name;
    std::vector<json> answers;
    std::function<QCoro::Task<void>(AccountApi&)> run;
    std::vector<ExpectedRequest> requests;
  };
  // The lambdas capture the session by value, so each row holds its own copy.
  const auto session = deviceSession();
  const auto tokenOnly = headers({{"token", "tok-1"}});
  const auto tokenJson = headers({{"token", "tok-1"}}, true);
  const std::vector<Case> cases{
      {"login trims both inputs",
       {ok({{"token", "t"}})},
       [](AccountApi& api) {
         return discard(api.login(QStringLiteral("  a@example.com "), QStringLiteral(" secret  ")));
       },
       {{"POST", "https://api.example.net/jiasu/login", headers({}, true),
         ordered_json{{"email", "a@example.com"}, {"password", "secret"}}, 12s}}},
      {"deviceLogin",
       {ok({{"token", "t"}})},
       [](AccountApi& api) { return discard(api.deviceLogin()); },
       {{"GET", "https://api.example.net/jiasu/fastlogin", headers({}), std::nullopt, 15s}}},
      {"sendVerification for a new account",
       {ok(nullptr)},
       [](AccountApi& api) {
         // The flag picks the verifyType: false sends "register", true sends "findpass". The URL
         // and the other fields stay the same.
         return discard(api.sendVerification(QStringLiteral(" b@example.com "), false));
       },
       {{"POST", "https://api.example.net/jiasu/sendVerifyEmail", headers({}, true),
         ordered_json{{"email", "b@example.com"}, {"verifyType", "register"}}, 12s}}},
      {"sendVerification for a reset",
       {ok(nullptr)},
       [](AccountApi& api) {
         return discard(api.sendVerification(QStringLiteral("b@example.com"), true));
       },
       {{"POST", "https://api.example.net/jiasu/sendVerifyEmail", headers({}, true),
         ordered_json{{"email", "b@example.com"}, {"verifyType", "findpass"}}, 12s}}},
      {"resetPassword trims all three",
       {ok(nullptr)},
       [](AccountApi& api) {
         return discard(api.resetPassword(QStringLiteral(" b@example.com"), QStringLiteral(" new "),
                                          QStringLiteral(" 123456 ")));
       },
       {{"POST", "https://api.example.net/jiasu/findpass", headers({}, true),
         ordered_json{{"email", "b@example.com"}, {"password", "new"}, {"verifyCode", "123456"}},
         12s}}},
      {"bindAccount on the session's origin",
       {ok({{"token", "tok-2"}, {"user", {{"id", 42}}}})},
       [session](AccountApi& api) {
         // The answer carries user ID 42, the one the session already has, so a single request is
         // enough. Without an ID in the answer, a profile request would follow.
         return discard(api.bindAccount(session, QStringLiteral(" c@example.com "),
                                        QStringLiteral(" pw "), QStringLiteral(" 99 ")));
       },
       {{"POST", "https://acct.example.net:8443/jiasu/bindRegister", tokenJson,
         ordered_json{{"email", "c@example.com"}, {"password", "pw"}, {"verifyCode", "99"}}, 12s}}},
      {"profile",
       {ok({{"userInfo", {{"email", ""}, {"id", 42}}}})},
       [session](AccountApi& api) { return discard(api.profile(session)); },
       {{"GET", "https://acct.example.net:8443/jiasu/getUserInfo", tokenOnly, std::nullopt, 12s}}},
      {"deleteAccount keeps the password as typed",
       {ok(nullptr)},
       [session](AccountApi& api) {
         // The blanks around the password must reach the service here, while login, resetPassword
         // and bindAccount trim theirs.
         return discard(api.deleteAccount(session, QStringLiteral(" pw ")));
       },
       {{"POST", "https://acct.example.net:8443/jiasu/account/delete", tokenJson,
         ordered_json{{"password", " pw "}}, 12s}}},
      {"deleteAccount of a device account sends {}",
       {ok(nullptr)},
       [session](AccountApi& api) { return discard(api.deleteAccount(session, std::nullopt)); },
       {{"POST", "https://acct.example.net:8443/jiasu/account/delete", tokenJson,
         ordered_json::object(), 12s}}},
      {"devices registers, then lists",
       {ok(nullptr), ok(json::array())},
       [session](AccountApi& api) { return discard(api.devices(session)); },
       {{"POST", "https://acct.example.net:8443/jiasu/device/current", tokenOnly, std::nullopt,
         12s},
        {"GET", "https://acct.example.net:8443/jiasu/device/list", tokenOnly, std::nullopt, 12s}}},
      {"removeDevice",
       {ok(nullptr)},
       [session](AccountApi& api) {
         return discard(api.removeDevice(session, QStringLiteral("dev-9")));
       },
       {{"POST", "https://acct.example.net:8443/jiasu/device/remove", tokenJson,
         ordered_json{{"deviceId", "dev-9"}}, 12s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // A QCoro::Task starts running when the operation is called, not when it is awaited, so the
    // answers have to be queued before the call.
    for (const auto& answer : c.answers) f.http->answerJson(answer);
    EXPECT_EQ(failureOf(c.run(f.api)), (FailureOutcome{"none", {}, std::nullopt}));
    // This has to be an ASSERT: the loop below indexes the recorded requests by the expected count
    // and would read past the end if fewer had been sent.
    ASSERT_EQ(f.http->requests().size(), c.requests.size());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      testing::expectRequest(f.http->requests()[static_cast<qsizetype>(i)], c.requests[i]);
    }
  }
}

// The rows follow the stages of reading an answer: HTTP status, JSON object, business code, data,
// token, user ID. A failure at one stage hides the later ones, so status 502 with the body "bad
// gateway" reports the status and not a format error.
TEST(AccountApi, LoginReadsTheServiceAnswer) {
  struct Case {
    const char* name;
    int status;
    // Raw bytes instead of json, because some rows need a body that is not valid JSON.
    QByteArray body;
    // When set, the row expects success and this session; when empty, it expects the failure
    // below.
    std::optional<AccountSession> session;
    FailureOutcome failure;
  };
  const auto signedIn = [](const char* token, std::optional<QString> userId) {
    return AccountSession(QStringLiteral("a@example.com"), kDefaultOrigin, QString::fromUtf8(token),
                          false, std::move(userId));
  };
  const FailureOutcome none{"none", {}, std::nullopt};
  // An integer code is kept as a number in the failure, while a code sent as text appears in the
  // message only: 12 gives "登录失败（业务代码 12）" with 12 attached, "3" gives the same wording with no
  // number. For the same reason "7" does not select the wrong-password message. A token of the
  // wrong type or an empty one with no usable fallback ends in the missing-credential failure.
  const std::vector<Case> cases{
      {"token and user", 200, R"({"code":0,"data":{"token":"t1","user":{"id":42}}})",
       signedIn("t1", QStringLiteral("42")), none},
      {"token only inside userInfo", 200,
       R"({"code":0,"data":{"userInfo":{"token":"t2","id":"7"}}})",
       signedIn("t2", QStringLiteral("7")), none},
      {"empty token falls back to userInfo", 200,
       R"({"code":0,"data":{"token":"","user":null,"userInfo":{"token":"t3"}}})",
       signedIn("t3", std::nullopt), none},
      {"code 7 whatever the text", 200, R"({"code":7,"msg":"密码错误"})", std::nullopt,
       apiFailure("邮箱或密码不正确", 7)},
      {"code 3 with its text", 200, R"({"code":3,"msg":"账号已冻结"})", std::nullopt,
       apiFailure("账号已冻结", 3)},
      {"message when msg is missing", 200, R"({"code":3,"msg":null,"message":"稍后再试"})",
       std::nullopt, apiFailure("稍后再试", 3)},
      {"code as text", 200, R"({"code":"3"})", std::nullopt, apiFailure("登录失败（业务代码 3）")},
      {"code 7 as text is not a wrong password", 200, R"({"code":"7"})", std::nullopt,
       apiFailure("登录失败（业务代码 7）")},
      {"integer code without text", 200, R"({"code":12})", std::nullopt,
       apiFailure("登录失败（业务代码 12）", 12)},
      {"HTTP status", 502, "bad gateway", std::nullopt, apiFailure("登录接口 HTTP 502")},
      {"not JSON", 200, "<html>", std::nullopt, formatFailure("登录响应格式错误")},
      {"JSON list", 200, "[]", std::nullopt, formatFailure("登录响应格式错误")},
      {"no data", 200, R"({"code":0,"data":null})", std::nullopt,
       formatFailure("登录成功响应缺少账号数据")},
      {"no token anywhere", 200, R"({"code":0,"data":{"token":"","userInfo":"t"}})", std::nullopt,
       formatFailure("登录响应缺少有效凭证")},
      {"token of another type", 200, R"({"code":0,"data":{"token":5}})", std::nullopt,
       formatFailure("登录响应缺少有效凭证")},
      {"user id 0", 200, R"({"code":0,"data":{"token":"t","user":{"id":"0"}}})", std::nullopt,
       formatFailure("账号响应的用户 ID 无效")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.http->answer(c.status, c.body);
    if (c.session) {
      // The email is passed with blanks around it and the expected session holds it without, so
      // these rows also check that the trimmed form is what gets stored.
      EXPECT_EQ(text(runTask(f.api.login(QStringLiteral(" a@example.com "), QStringLiteral("pw")))),
                text(*c.session));
    } else {
      EXPECT_EQ(failureOf(f.api.login(QStringLiteral("a@example.com"), QStringLiteral("pw"))),
                c.failure);
    }
  }
}

TEST(AccountApi, LoginChecksItsInputsBeforeSending) {
  struct Case {
    QString origin;
    QString email;
    QString password;
    FailureOutcome failure;
  };
  // Each row breaks a single input, so the message shows which check fired. Inputs made only of
  // blanks count as missing, and the plain http origin is reported even though email and password
  // are valid.
  const std::vector<Case> cases{
      {kDefaultOrigin, "a@example", "pw", formatFailure("请输入有效邮箱")},
      {kDefaultOrigin, "a b@example.com", "pw", formatFailure("请输入有效邮箱")},
      {kDefaultOrigin, "   ", "pw", formatFailure("请输入有效邮箱")},
      {kDefaultOrigin, "a@example.com", "   ", formatFailure("请输入密码")},
      {"http://api.example.net", "a@example.com", "pw",
       formatFailure("服务地址配置错误：需要 HTTPS 根地址")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email.toStdString());
    // The client and the api are built by hand because Fixture fixes the origin, and one row needs
    // another.
    auto http = std::make_shared<ScriptedHttpClient>();
    AccountApi api(http, QUrl(c.origin),
                   []() -> QCoro::Task<QString> { co_return QString::fromUtf8(kIdentity); });
    EXPECT_EQ(failureOf(api.login(c.email, c.password)), c.failure);
    EXPECT_TRUE(http->requests().isEmpty());
  }
}

// The shared reading of account answers, through the simplest operation.
TEST(AccountApi, AccountRequestReadsTheAnswerShape) {
  struct Case {
    int status;
    QByteArray body;
    FailureOutcome failure;
  };
  // The code must be an integer, so "0", 0.0 and a missing code are format errors, not successes.
  // A status of 404 fails even when the body says code 0. For the failure text msg comes before
  // message, a numeric msg such as 404 is turned into "404", and a fixed text is used when both
  // are missing.
  const std::vector<Case> cases{
      {200, R"({"code":0,"data":null})", {"none", {}, std::nullopt}},
      {200, R"({"code":0})", {"none", {}, std::nullopt}},
      {404, R"({"code":0})", apiFailure("账号接口 HTTP 404")},
      {200, R"({"code":"0"})", formatFailure("账号接口响应格式错误")},
      {200, R"({"code":0.0})", formatFailure("账号接口响应格式错误")},
      {200, R"({"data":{}})", formatFailure("账号接口响应格式错误")},
      {200, "not json", formatFailure("账号接口响应格式错误")},
      {200, R"({"code":9,"msg":"验证码错误","message":"other"})", apiFailure("验证码错误", 9)},
      {200, R"({"code":9,"message":"请稍后"})", apiFailure("请稍后", 9)},
      {200, R"({"code":9,"msg":404})", apiFailure("404", 9)},
      {200, R"({"code":9})", apiFailure("账号操作失败", 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    Fixture f;
    f.http->answer(c.status, c.body);
    EXPECT_EQ(failureOf(f.api.sendVerification(QStringLiteral("a@example.com"), false)), c.failure);
  }
}

TEST(AccountApi, FailuresOfTheTransportPassThrough) {
  Fixture f;
  // The failure takes the place of an answer, and the profile call must hand it on with its kind
  // and text unchanged, not reword it as an account error.
  f.http->fail(TimeoutFailure(QStringLiteral("请求超时")));
  EXPECT_EQ(failureOf(f.api.profile(deviceSession())),
            (FailureOutcome{"timeout", QStringLiteral("请求超时"), std::nullopt}));

  Fixture noIdentity;
  AccountApi api(noIdentity.http, QUrl(kDefaultOrigin), []() -> QCoro::Task<QString> {
    throw StateFailure(QStringLiteral("无法读取 Windows 设备身份"));
    // Never reached, but it makes the lambda a coroutine. The exception is therefore kept in the
    // returned task and thrown when that is awaited, not at the call itself.
    co_return QString();
  });
  EXPECT_EQ(failureOf(api.deviceLogin()), stateFailure("无法读取 Windows 设备身份"));
  // The identity is needed for a request header, so a failure to read it must end the operation
  // before anything is sent.
  EXPECT_TRUE(noIdentity.http->requests().isEmpty());
}

TEST(AccountApi, DeviceLoginReadsTheServiceAnswer) {
  struct Case {
    int status;
    QByteArray body;
    std::optional<AccountSession> session;
    FailureOutcome failure;
  };
  const FailureOutcome none{"none", {}, std::nullopt};
  // With code 7 only a boolean true in reload gives the login-expired text; with 1 the service's
  // own msg is shown. Unlike login, a token found only inside userInfo is refused. The user ID
  // "007" is invalid because of its leading zeros, and an answer with no ID at all still gives a
  // session, with the ID unset.
  const std::vector<Case> cases{
      {200, R"({"code":0,"data":{"token":"d1","userInfo":{"id":5}}})",
       AccountSession({}, kDefaultOrigin, QStringLiteral("d1"), false, QStringLiteral("5")), none},
      {200, R"({"code":0,"data":{"token":"d2"}})",
       AccountSession({}, kDefaultOrigin, QStringLiteral("d2"), false, std::nullopt), none},
      {200, R"({"code":7,"msg":"x","data":{"reload":true}})", std::nullopt,
       apiFailure("登录已失效，请重新登录", 7)},
      {200, R"({"code":7,"msg":"令牌无效","data":{"reload":1}})", std::nullopt,
       apiFailure("令牌无效", 7)},
      {200, R"({"code":7})", std::nullopt, apiFailure("设备登录失败（业务代码 7）", 7)},
      {200, R"({"code":"x"})", std::nullopt, apiFailure("设备登录失败（业务代码 x）")},
      {200, R"({"code":0,"data":{"userInfo":{"token":"d3"}}})", std::nullopt,
       formatFailure("设备账号响应缺少有效凭证")},
      {200, R"({"code":0,"data":{"token":"d","user":{"id":"007"}}})", std::nullopt,
       formatFailure("账号响应的用户 ID 无效")},
      {503, "", std::nullopt, apiFailure("设备登录接口 HTTP 503")},
      {200, "[1]", std::nullopt, formatFailure("设备登录响应格式错误")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    Fixture f;
    f.http->answer(c.status, c.body);
    if (c.session) {
      EXPECT_EQ(text(runTask(f.api.deviceLogin())), text(*c.session));
    } else {
      EXPECT_EQ(failureOf(f.api.deviceLogin()), c.failure);
    }
  }
}

TEST(AccountApi, ProfileReadsTheAccountDetails) {
  // The fourth argument is true here and no email or user ID is set. A profile read must fill in
  // those two and keep the flag, the origin and the token as they are.
  const AccountSession expired(QString(), kSessionOrigin, QStringLiteral("tok-1"), true,
                               std::nullopt);
  {
    Fixture f;
    f.http->answerJson(ok({{"userInfo", {{"email", "a@example.com"}, {"id", "42"}}}}));
    EXPECT_EQ(text(runTask(f.api.profile(expired))),
              text(AccountSession(QStringLiteral("a@example.com"), kSessionOrigin,
                                  QStringLiteral("tok-1"), true, QStringLiteral("42"))));
  }
  struct Case {
    json data;
    AccountSession session;
    FailureOutcome failure;
  };
  // The details must be under userInfo; the same object under user is refused. An empty email is
  // allowed, and those rows go on to the user ID check, but a null one is a format error. The last
  // row returns ID 43 to a session that holds 42, which is a state failure because the answer
  // belongs to another account.
  const std::vector<Case> cases{
      {nullptr, expired, formatFailure("账号详情响应格式错误")},
      {{{"user", {{"email", "a@example.com"}, {"id", 42}}}},
       expired,
       formatFailure("账号详情响应格式错误")},
      {{{"userInfo", {{"email", nullptr}, {"id", 42}}}},
       expired,
       formatFailure("账号详情响应格式错误")},
      {{{"userInfo", {{"email", ""}}}}, expired, formatFailure("账号响应的用户 ID 无效")},
      {{{"userInfo", {{"email", ""}, {"id", 0}}}},
       expired,
       formatFailure("账号响应的用户 ID 无效")},
      {{{"userInfo", {{"email", ""}, {"id", 43}}}},
       deviceSession(QStringLiteral("42")),
       stateFailure("账号详情的用户 ID 与当前会话不一致")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    Fixture f;
    f.http->answerJson(ok(c.data));
    EXPECT_EQ(failureOf(f.api.profile(c.session)), c.failure);
  }
}

TEST(AccountApi, BindRefusesAnAccountThatHasAnEmailWithoutTraffic) {
  // No answer is queued: the refusal has to come from the session's own email, before any request.
  Fixture f;
  EXPECT_EQ(failureOf(f.api.bindAccount(emailSession(), QStringLiteral("c@example.com"),
                                        QStringLiteral("pw"), QStringLiteral("1"))),
            stateFailure("当前账号已绑定邮箱，请使用切换账号"));
  EXPECT_TRUE(f.http->requests().isEmpty());
}

// Binding an email must not change the user ID. The ID to compare with comes from the session or,
// if that has none, from a profile read before binding. The ID after binding comes from the answer
// or, if that has none, from a profile read with the new token.
TEST(AccountApi, BindKeepsTheUserId) {
  const json profile42 = ok({{"userInfo", {{"email", "c@example.com"}, {"id", 42}}}});
  const json profile43 = ok({{"userInfo", {{"email", "c@example.com"}, {"id", 43}}}});
  struct Case {
    const char* name;
    std::optional<QString> knownId;
    std::vector<json> answers;
    // The expected requests in order, each as the path after "/jiasu/".
    QStringList paths;
    std::optional<AccountSession> bound;
    FailureOutcome failure;
  };
  const FailureOutcome none{"none", {}, std::nullopt};
  const AccountSession bound(QStringLiteral("c@example.com"), kSessionOrigin,
                             QStringLiteral("tok-2"), false, QStringLiteral("42"));
  const std::vector<Case> cases{
      {"id in the answer",
       QStringLiteral("42"),
       {ok({{"token", "tok-2"}, {"user", {{"id", 42}}}})},
       {"bindRegister"},
       bound,
       none},
      {"unknown id read first",
       std::nullopt,
       {profile42, ok({{"token", "tok-2"}, {"userInfo", {{"id", "42"}}}})},
       {"getUserInfo", "bindRegister"},
       bound,
       none},
      {"id completed by the profile of the new session",
       QStringLiteral("42"),
       {ok({{"token", "tok-2"}}), profile42},
       {"bindRegister", "getUserInfo"},
       bound,
       none},
      {"changed id in the answer",
       QStringLiteral("42"),
       {ok({{"token", "tok-2"}, {"user", {{"id", 43}}}})},
       {"bindRegister"},
       std::nullopt,
       stateFailure("绑定操作改变了用户 ID，已停止更新本地账号")},
      {"changed id in the new profile",
       QStringLiteral("42"),
       {ok({{"token", "tok-2"}}), profile43},
       {"bindRegister", "getUserInfo"},
       std::nullopt,
       stateFailure("绑定操作改变了用户 ID，已停止更新本地账号")},
      {"no token",
       QStringLiteral("42"),
       {ok({{"userInfo", {{"token", "tok-2"}}}})},
       {"bindRegister"},
       std::nullopt,
       formatFailure("绑定响应缺少有效凭证")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& answer : c.answers) f.http->answerJson(answer);
    auto binding = f.api.bindAccount(deviceSession(c.knownId), QStringLiteral(" c@example.com "),
                                     QStringLiteral("pw"), QStringLiteral("1"));
    if (c.bound) {
      // QCoro::Task cannot be copied, so the stored task is moved into whichever helper consumes
      // it.
      EXPECT_EQ(text(runTask(std::move(binding))), text(*c.bound));
    } else {
      EXPECT_EQ(failureOf(std::move(binding)), c.failure);
    }
    QStringList paths;
    QList<QByteArray> tokens;
    for (const auto& request : f.http->requests()) {
      paths.append(request.url.path().mid(QStringLiteral("/jiasu/").size()));
      tokens.append(testing::headerOf(request, "token"));
    }
    // Checked for failing rows too. It shows, for example, that a changed ID in the bind answer
    // ends the operation without a profile request.
    EXPECT_EQ(paths, c.paths);
    // The profile of the new session is read with the new token.
    for (qsizetype i = 0; i < paths.size(); ++i) {
      // True only for requests after bindRegister, so the bind request itself still expects the
      // old token. With getUserInfo, bindRegister the index is 1, and both positions expect tok-1;
      // with bindRegister, getUserInfo the index is 0, and position 1 expects tok-2.
      const bool afterBind = paths.indexOf(QStringLiteral("bindRegister")) < i;
      EXPECT_EQ(tokens[i], afterBind ? "tok-2" : "tok-1") << paths[i].toStdString();
    }
  }
}

TEST(AccountApi, DevicesPutTheCurrentOneFirstThenTheLatest) {
  Fixture f;
  // Answers the registration request that devices sends before it asks for the list, so the list
  // has to be queued second.
  f.http->answerJson(ok(nullptr));
  f.http->answerJson(ok(json::array({
      {{"deviceId", "old"}, {"deviceName", "Laptop"}, {"lastLogin", "2024-01-05 08:00:00"}},
      {{"deviceId", "0123456789abcdef0123456789abcdef"},
       {"deviceName", "DESK"},
       {"deviceType", "Windows"},
       {"firstLogin", "2023-01-01 00:00:00"},
       {"lastLogin", "2023-06-01 00:00:00"}},
      {{"deviceId", "new"}, {"deviceName", 7}, {"lastLogin", "2024-03-01 09:30:00"}},
  })));
  // The entry whose ID matches the identity comes first although its last login, 2023-06-01, is
  // the oldest. The others follow from the latest down, "new" before "old". Missing fields and the
  // numeric deviceName 7 are read as empty text and do not fail the list.
  const auto devices = runTask(f.api.devices(deviceSession()));
  EXPECT_EQ(devices, (QList<LoginDevice>{
                         {"0123456789abcdef0123456789abcdef", "DESK", "Windows",
                          "2023-01-01 00:00:00", "2023-06-01 00:00:00", true},
                         {"new", "", "", "", "2024-03-01 09:30:00", false},
                         {"old", "Laptop", "", "", "2024-01-05 08:00:00", false},
                     }));
  EXPECT_EQ(f.identities, 1);  // one identity for both requests
}

TEST(AccountApi, DevicesReadTheListAsAWhole) {
  struct Case {
    json data;
    // The expected list size, or empty when the row expects the failure below.
    std::optional<qsizetype> count;
    FailureOutcome failure;
  };
  const FailureOutcome none{"none", {}, std::nullopt};
  // Null data counts as an empty list, but an object is a format error. One entry without a usable
  // deviceId fails the whole list: in the fourth row the first device is valid, and it is still
  // not returned.
  const std::vector<Case> cases{
      {nullptr, 0, none},
      {json::array(), 0, none},
      {json::object(), std::nullopt, formatFailure("登录设备响应格式错误")},
      {json::array({{{"deviceId", "a"}}, {{"deviceName", "b"}}}), std::nullopt,
       formatFailure("登录设备缺少身份信息")},
      {json::array({{{"deviceId", ""}}}), std::nullopt, formatFailure("登录设备缺少身份信息")},
      {json::array({"a"}), std::nullopt, formatFailure("登录设备缺少身份信息")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    Fixture f;
    f.http->answerJson(ok(nullptr));
    f.http->answerJson(ok(c.data));
    if (c.count) {
      EXPECT_EQ(runTask(f.api.devices(deviceSession())).size(), *c.count);
    } else {
      EXPECT_EQ(failureOf(f.api.devices(deviceSession())), c.failure);
    }
  }
}

TEST(AccountApi, NoDeviceIsCurrentWithoutAnIdentifierInTheIdentity) {
  Fixture f;
  // The DEVICE_ID group is there but empty, which counts as no identifier. Devices then go by last
  // login alone, so "b" with "2" comes before "a" with "1".
  f.identity = QStringLiteral("DEVICE_NAME(DESK) DEVICE_ID()");
  f.http->answerJson(ok(nullptr));
  f.http->answerJson(ok(json::array(
      {{{"deviceId", "a"}, {"lastLogin", "1"}}, {{"deviceId", "b"}, {"lastLogin", "2"}}})));
  const auto devices = runTask(f.api.devices(deviceSession()));
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(devices.size(), 2);
  EXPECT_EQ(devices[0].deviceId, "b");
  EXPECT_FALSE(devices[0].isCurrent || devices[1].isCurrent);
}

// An empty group is skipped, so the first group with content wins: "DEVICE_ID() DEVICE_ID(x)"
// gives "x". Without such a group the result is std::nullopt, not an empty text.
TEST(AccountApi, CurrentDeviceIdComesFromTheFirstGroup) {
  EXPECT_EQ(currentDeviceId(QStringLiteral("DEVICE_ID(abc) DEVICE_ID(def)")), "abc");
  EXPECT_EQ(currentDeviceId(QStringLiteral("DEVICE_ID() DEVICE_ID(x)")), "x");
  EXPECT_EQ(currentDeviceId(QStringLiteral("DEVICE_NAME(a)")), std::nullopt);
}

}  // namespace
}  // namespace tervane::app
