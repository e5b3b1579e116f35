/*
 * Pins the written forms, defaults and refusal messages of the core value types: proxy nodes, enum
 * names, duration labels, account values and the stored session. Output is compared as whole
 * strings, so a changed key order or value type shows up as a failure. Parsers refuse bad input by
 * throwing FormatFailure, and failureMessageOf turns that into a message to compare. The session
 * tests rest on the account values: fromJson refuses a bad origin or user id with the same
 * messages as apiOrigin and parseUserId.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/domain/account_session.h"
#include "core/domain/account_values.h"
#include "core/domain/duration_label.h"
#include "core/domain/enums.h"
#include "core/domain/proxy_node.h"
#include "core/failures.h"
#include "support/failure_outcome.h"

namespace tervane::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Sets just what a Shadowsocks node needs; the fields left at their defaults show how the engine
// form writes unset values.
ProxyNode shadowsocksNode() {
  ProxyNodeFields f;
  f.id = f.name = QStringLiteral("上海 01");
  f.type = QStringLiteral("ss");
  f.server = QStringLiteral("10.0.0.1");
  f.port = 8388;
  f.direction = Direction::home;
  f.password = QStringLiteral("pw");
  f.method = QStringLiteral("aes-128-gcm");
  return ProxyNode(f);
}

// Comparing the dump fixes order and types together: the port is a number, insecure a boolean, and
// unset texts are written as empty strings instead of being left out. The direction is not among
// the keys.
TEST(ProxyNode, EngineFormHasEighteenKeysInOrderWithTypedValues) {
  const auto engine = shadowsocksNode().toEngine();
  EXPECT_EQ(engine.dump(),
            R"({"id":"上海 01","name":"上海 01","type":"ss","server":"10.0.0.1","port":8388,)"
            R"("password":"pw","uuid":"","method":"aes-128-gcm","flow":"","security":"",)"
            R"("sni":"","insecure":false,"fingerprint":"","publicKey":"","shortId":"",)"
            R"("network":"","path":"","host":""})");
}

// The first row meets all three conditions; each later row breaks exactly one of them.
TEST(ProxyNode, RealityNeedsVlessSecurityRealityAndAPublicKey) {
  struct Case {
    const char* type;
    const char* security;
    const char* publicKey;
    bool reality;
  };
  const Case cases[] = {
      {"vless", "reality", "pk", true},
      {"vless", "reality", "", false},
      {"vless", "tls", "pk", false},
      {"trojan", "reality", "pk", false},
  };
  for (const auto& c : cases) {
    ProxyNodeFields f;
    f.type = QString::fromLatin1(c.type);
    f.security = QString::fromLatin1(c.security);
    f.publicKey = QString::fromLatin1(c.publicKey);
    EXPECT_EQ(ProxyNode(f).isReality(), c.reality) << c.type << " " << c.security;
  }
}

// The region is found from the place in the name. The display name is trimmed and has REALITY
// replaced, so " Tokyo REALITY " becomes "Tokyo 稳定线路".
TEST(ProxyNode, DerivedNamesFollowTheNamingRules) {
  ProxyNodeFields f;
  f.name = QStringLiteral(" Tokyo REALITY ");
  f.direction = Direction::out;
  EXPECT_EQ(ProxyNode(f).region(), QStringLiteral("日本"));
  EXPECT_EQ(ProxyNode(f).displayName(), QStringLiteral("Tokyo 稳定线路"));
  // This name holds no known place, so the region comes from the direction, here home.
  f.name = QStringLiteral("Somewhere");
  f.direction = Direction::home;
  EXPECT_EQ(ProxyNode(f).region(), QStringLiteral("中国"));
}

// Reading is case-sensitive, and an unknown name gives a default instead of a failure: "Home"
// reads as out, an empty mode as rule, and "auto" as the light theme.
TEST(Enums, SpellingsReadBackByExactMatchWithDefaults) {
  EXPECT_EQ(enumFromName<Direction>(u"home"), Direction::home);
  EXPECT_EQ(enumFromName<Direction>(u"Home"), Direction::out);
  EXPECT_EQ(enumFromName<ProxyMode>(u"direct"), ProxyMode::direct);
  EXPECT_EQ(enumFromName<ProxyMode>(u""), ProxyMode::rule);
  EXPECT_EQ(enumFromName<ThemeChoice>(u"system"), ThemeChoice::system);
  EXPECT_EQ(enumFromName<ThemeChoice>(u"auto"), ThemeChoice::light);
  EXPECT_EQ(enumName(ProxyMode::global), QStringLiteral("global"));
  EXPECT_EQ(enumIndex(TunnelState::disconnecting), 3);
  // Writing a state and reading it back must give the same state; a spelling present on one side
  // alone would break this.
  for (auto state : {TunnelState::disconnected, TunnelState::connecting, TunnelState::connected,
                     TunnelState::disconnecting, TunnelState::failed}) {
    EXPECT_EQ(enumFromName<TunnelState>(enumName(state)), state);
  }
}

TEST(Enums, TunnelStateOfAStatusMap) {
  // An invalid QVariant stands for a status without the "state" key, so the lambda leaves the key
  // out.
  const auto of = [](QVariant state) {
    QVariantMap status;
    if (state.isValid()) status.insert(QStringLiteral("state"), state);
    return tunnelStateOf(status);
  };
  EXPECT_EQ(of(QStringLiteral("connected")), TunnelState::connected);
  EXPECT_EQ(of(QStringLiteral("Connected")), TunnelState::failed);
  EXPECT_EQ(of(QStringLiteral("paused")), TunnelState::failed);
  EXPECT_EQ(of(QVariant()), TunnelState::failed);
  // A number is not taken as an index. Like a missing or misspelt state, it reads as failed, so an
  // unreadable status does not pass for a working or idle tunnel.
  EXPECT_EQ(of(2), TunnelState::failed);
}

// Fractions are cut, not rounded: 59,900 ms shows 59 seconds. 3,661 s is one hour, one minute and
// one second; 360,000 s is 100 hours and takes a third digit. Negative durations show zero.
TEST(DurationLabel, HoursMinutesSecondsTruncatedAndUncapped) {
  // Seconds and milliseconds both convert to nanoseconds without loss, so one table can mix them.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {-5s, "00:00:00"},      {59900ms, "00:00:59"}, {3661s, "01:01:01"},
      {360000s, "100:00:00"}, {0s, "00:00:00"},      {-1ms, "00:00:00"},
  };
  for (const auto& [duration, label] : cases) {
    EXPECT_EQ(durationLabel(duration), QString::fromLatin1(label)) << label;
  }
}

// A trailing slash and a port are allowed. Another scheme, a path, user information, a query, a
// fragment or a missing host is refused, and so is a bare "?" with nothing after it. All refusals
// share one message.
TEST(AccountValues, ApiOriginAcceptsOnlyHttpsRoots) {
  const QString refused = QStringLiteral("服务地址配置错误：需要 HTTPS 根地址");
  for (const char* good :
       {"https://api.example.net", "https://api.example.net/", "https://api.example.net:8443"}) {
    EXPECT_EQ(apiOrigin(QString::fromLatin1(good)).host(), QStringLiteral("api.example.net"));
  }
  for (const char* bad :
       {"http://api.example.net", "https://api.example.net/v1", "https://user@api.example.net",
        "https://api.example.net/?a=1", "https://api.example.net/#top", "https://api.example.net/?",
        "https:///", "", "api.example.net"}) {
    EXPECT_EQ(
        testing::failureMessageOf<FormatFailure>([&] { apiOrigin(QString::fromLatin1(bad)); }),
        refused)
        << bad;
  }
}

TEST(AccountValues, ParseUserIdTakesPositiveIntegersWithoutLeadingZeros) {
  EXPECT_EQ(parseUserId(json(42)), QStringLiteral("42"));
  EXPECT_EQ(parseUserId(json("42")), QStringLiteral("42"));
  // This is 2^64 - 1, beyond a signed 64-bit integer and beyond what a double holds exactly. The
  // id must come out as text with every digit kept.
  EXPECT_EQ(parseUserId(json(18446744073709551615u)), QStringLiteral("18446744073709551615"));
  const QString invalid = QStringLiteral("账号响应的用户 ID 无效");
  // The rows cover near misses: leading zeros, zero itself, a fraction, a trailing newline that a
  // loosely anchored pattern would let through, and a boolean, which must not count as the number
  // 1.
  for (const auto& bad : {json("0042"), json(0), json(-1), json(4.2), json("4a"), json("0"),
                          json(""), json("42\n"), json(nullptr), json(true), json::array()}) {
    EXPECT_EQ(testing::failureMessageOf<FormatFailure>([&] { parseUserId(bad); }), invalid)
        << bad.dump();
  }
}

TEST(AccountSession, JsonFormKeepsKeyOrderAndNullUserId) {
  // No user id is written as null instead of dropping the key, and null reads back as no user id,
  // so the round trip gives an equal session.
  const AccountSession session(QString(), QStringLiteral("https://api.example.net"),
                               QStringLiteral("t0k"), false, std::nullopt);
  EXPECT_EQ(session.toJson().dump(),
            R"({"email":"","origin":"https://api.example.net","token":"t0k",)"
            R"("needsLogin":false,"userId":null})");
  EXPECT_EQ(AccountSession::fromJson(json::parse(session.toJson().dump())), session);
}

TEST(AccountSession, FromJsonChecksInOrder) {
  struct Case {
    const char* text;
    const char* failure;  // nullptr: reads
  };
  // Rows with two faults show which check comes first: a bad origin is reported before an empty
  // token, and an empty token before a bad user id. A field of the wrong type is named in the
  // message. Email, needsLogin and userId may be absent or null; origin and token must be strings.
  const Case cases[] = {
      {R"({"origin":"https://a.example","token":"t"})", nullptr},
      {R"({"origin":"https://a.example","token":"t","email":null,"needsLogin":null,"userId":null})",
       nullptr},
      // The origin is checked before the token.
      {R"({"origin":"https://a.example/x","token":""})", "服务地址配置错误：需要 HTTPS 根地址"},
      {R"({"origin":"https://a.example","token":""})", "本地会话凭证为空，请重新登录"},
      {R"({"origin":"https://a.example","token":"t","userId":"007"})", "账号响应的用户 ID 无效"},
      {R"({"origin":"https://a.example","token":"","userId":"007"})",
       "本地会话凭证为空，请重新登录"},
      {R"({"token":"t"})", "stored account session: \"origin\" is not a string"},
      {R"({"origin":"https://a.example","token":5})",
       "stored account session: \"token\" is not a string"},
      {R"({"origin":"https://a.example","token":"t","email":1})",
       "stored account session: \"email\" is not a string or null"},
      {R"({"origin":"https://a.example","token":"t","needsLogin":"yes"})",
       "stored account session: \"needsLogin\" is not a boolean or null"},
      {R"([])", "stored account session: not an object"},
  };
  for (const auto& c : cases) {
    const auto object = json::parse(c.text);
    if (c.failure) {
      EXPECT_EQ(testing::failureMessageOf<FormatFailure>([&] { AccountSession::fromJson(object); }),
                QString::fromUtf8(c.failure))
          << c.text;
    } else {
      const auto session = AccountSession::fromJson(object);
      // Qt treats a null and an empty QString as equal, so this accepts either.
      EXPECT_EQ(session.email(), QString()) << c.text;
      EXPECT_FALSE(session.needsLogin()) << c.text;
      EXPECT_FALSE(session.userId()) << c.text;
    }
  }
  const auto numbered = AccountSession::fromJson(
      json::parse(R"({"origin":"https://a.example","token":"t","userId":42,"email":"a@b.c"})"));
  // A numeric id becomes text, so 42 and "42" give the same session.
  EXPECT_EQ(numbered.userId(), QStringLiteral("42"));
  EXPECT_EQ(numbered.email(), QStringLiteral("a@b.c"));
}

// The change is made on a new session; the original keeps its flag, and the other four fields
// carry over.
TEST(AccountSession, WithNeedsLoginChangesOnlyThatFlag) {
  const AccountSession session(QStringLiteral("a@b.c"), QStringLiteral("https://a.example"),
                               QStringLiteral("t"), false, QStringLiteral("7"));
  const auto expired = session.withNeedsLogin();
  EXPECT_TRUE(expired.needsLogin());
  EXPECT_FALSE(session.needsLogin());
  EXPECT_EQ(expired.email(), session.email());
  EXPECT_EQ(expired.origin(), session.origin());
  EXPECT_EQ(expired.token(), session.token());
  EXPECT_EQ(expired.userId(), session.userId());
}

}  // namespace
}  // namespace tervane::app
