// The controller's pure rules: the user text of each failure, the language rule, the node shown
// as current and the connection profile.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "controller/connection_rules.h"
#include "controller/user_message.h"
#include "core/domain/language.h"
#include "core/failures.h"
#include "service/subscription/account_quota.h"

// GoogleTest finds PrintTo through the namespace of the argument's type, which for QString is the
// global one. Moved into tervane::app it would not be found, and failed comparisons would no
// longer print readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

// The order of the kinds matters: a quota failure that wraps a time-out gives the quota text,
// while the same time-out alone gives the time-out text. State and service failures are judged by
// their message, so low-level wording is replaced and the rest passes. The tunnel's message speaks
// of a time-out yet stays as it is, because the exception's type and not that word selects the
// time-out text. Types without a rule get the general text.
TEST(UserMessage, FirstMatchingKindGivesTheText) {
  const auto wrapped = std::make_exception_ptr(TimeoutFailure(QStringLiteral("请求超时")));
  const struct {
    std::exception_ptr error;
    const char* text;
  } cases[] = {
      {std::make_exception_ptr(QuotaSyncFailure(wrapped)), "暂时无法确认流量额度，请重试"},
      {wrapped, "连接超时，请稍后重试"},
      {std::make_exception_ptr(NetworkFailure(QStringLiteral("Connection refused"))),
       "暂时无法连接服务，请检查网络后重试"},
      // Low-level network texts wrapped in a state or service failure.
      {std::make_exception_ptr(StateFailure(QStringLiteral("Host api.tervane.test not found"))),
       "暂时无法连接服务，请稍后重试"},
      {std::make_exception_ptr(ApiFailure(QStringLiteral("SSL handshake failed: bad cert"))),
       "暂时无法连接服务，请稍后重试"},
      {std::make_exception_ptr(StateFailure(QStringLiteral("connect: errno 111"))),
       "暂时无法连接服务，请稍后重试"},
      {std::make_exception_ptr(StateFailure(QStringLiteral("请求已中断"))),
       "暂时无法连接服务，请稍后重试"},
      // Our own messages pass unchanged, time-outs of the tunnel switch included.
      {std::make_exception_ptr(StateFailure(QStringLiteral("请先断开连接"))), "请先断开连接"},
      {std::make_exception_ptr(StateFailure(QStringLiteral("连接新节点超时，请检查连接状态"))),
       "连接新节点超时，请检查连接状态"},
      {std::make_exception_ptr(ApiFailure(QStringLiteral("密码错误"), 3)), "密码错误"},
      {std::make_exception_ptr(FormatFailure(QStringLiteral("流量额度数据无效"))),
       "流量额度数据无效"},
      {std::make_exception_ptr(FormatFailure(QStringLiteral("YAML error at line 3"))),
       "服务数据暂时无法读取，请稍后重试"},
      {std::make_exception_ptr(UnsupportedFailure()), "当前设备暂不支持此功能"},
      {std::make_exception_ptr(UnsupportedFailure(QStringLiteral("仅限桌面版"))), "仅限桌面版"},
      {std::make_exception_ptr(std::runtime_error("boom")), "操作暂未完成，请稍后重试"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userMessage(c.error), QString::fromUtf8(c.text)) << c.text;
  }
}

// An explicit language ignores the locale. With system, the language part alone decides: zh with
// either separator, a script or an encoding suffix, and also cmn, give Chinese, while everything
// else, "C" included, gives English.
TEST(Language, SystemFollowsTheOperatingSystemUnlessItSpeaksChinese) {
  const struct {
    AppLanguage language;
    const char* locale;
    bool english;
  } cases[] = {
      {AppLanguage::en, "zh_CN", true},
      {AppLanguage::zh, "en_US", false},
      {AppLanguage::system, "en_US", true},
      {AppLanguage::system, "ja_JP", true},
      {AppLanguage::system, "zh_CN", false},
      {AppLanguage::system, "zh-Hant-TW", false},
      {AppLanguage::system, "zh_HK.UTF-8", false},
      {AppLanguage::system, "cmn-Hans", false},
      {AppLanguage::system, "C", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isEnglishFor(c.language, QString::fromLatin1(c.locale)), c.english) << c.locale;
  }
  // An unknown name does not fail; it falls back to zh.
  EXPECT_EQ(enumFromName<AppLanguage>(u"klingon"), AppLanguage::zh);
}

// Apart from id, name and direction all nodes are equal, so the tests below tell them apart by id.
ProxyNode node(const char* id, Direction direction) {
  ProxyNodeFields f;
  f.id = QString::fromLatin1(id);
  f.name = QString::fromLatin1(id);
  f.type = QStringLiteral("ss");
  f.server = QStringLiteral("192.0.2.10");
  f.port = 8388;
  f.direction = direction;
  f.method = QStringLiteral("aes-128-gcm");
  f.password = QStringLiteral("secret");
  return ProxyNode(f);
}

// Timed-out and unmeasured nodes never win, and with no measured node the result is empty, which
// callers have to handle. At 40 each, b beats c because it comes first in the list.
TEST(ConnectionRules, FastestKnownNodeWinsAndTheEarliestOfEquals) {
  const QList<ProxyNode> nodes{node("a", Direction::out), node("b", Direction::out),
                               node("c", Direction::out)};
  EXPECT_FALSE(fastestNode(nodes, {}));
  EXPECT_FALSE(fastestNode(nodes, {{"a", std::nullopt}}));
  EXPECT_EQ(fastestNode(nodes, {{"a", 80}, {"b", 40}, {"c", 40}})->id(), QStringLiteral("b"));
  EXPECT_EQ(fastestNode(nodes, {{"a", std::nullopt}, {"c", 300}})->id(), QStringLiteral("c"));
}

TEST(ConnectionRules, ProfileListsTheDirectionsNodesExceptInDirectMode) {
  const QList<ProxyNode> nodes{node("a", Direction::out), node("b", Direction::out)};
  // ordered_json keeps the keys as they were written; plain json would sort them and the order
  // check below would prove nothing.
  const auto rule = nlohmann::ordered_json::parse(
      connectionProfileText(ProxyMode::rule, Direction::out, QStringLiteral("b"), nodes)
          .toStdString());
  std::vector<std::string> keys;
  for (auto item = rule.begin(); item != rule.end(); ++item) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "direction", "selected", "nodes"}));
  EXPECT_EQ(rule["selected"], "b");
  ASSERT_EQ(rule["nodes"].size(), 2u);
  EXPECT_EQ(rule["nodes"][0], nodes[0].toEngine());

  // Direct mode still writes the nodes key, as an empty array, although two nodes are passed in.
  // Key order is not checked here, so plain json will do.
  const auto direct = nlohmann::json::parse(
      connectionProfileText(ProxyMode::direct, Direction::home, QStringLiteral("auto"), nodes)
          .toStdString());
  EXPECT_EQ(direct["direction"], "home");
  EXPECT_EQ(direct["nodes"], nlohmann::json::array());
}

TEST(ConnectionRules, ProfileCarriesOnlyTheNodesTheConnectionCanUse) {
  QList<ProxyNode> nodes;
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) nodes.append(node(id, Direction::out));
  // "b" and "e" unmeasured; "d" timed out.
  const LatencyMap latencies{{"a", 90}, {"c", 30}, {"d", std::nullopt}, {"f", 30}};
  // Automatic choice sorts by latency with ties in list order (c before f at 30), then the
  // unmeasured b and e, and the timed-out d last. A limit of 4 therefore cuts between b and e. A
  // manual choice needs no measurement, and one that is no longer listed gives no nodes instead of
  // falling back to automatic.
  const struct {
    const char* label;
    QString selection;
    qsizetype limit;
    QStringList ids;
  } cases[] = {
      {"manual choice: that node alone", "e", 64, {"e"}},
      {"manual choice no longer listed", "gone", 64, {}},
      {"fewer than the limit: all, measured first", "auto", 64, {"c", "f", "a", "b", "e", "d"}},
      {"the best up to the limit", "auto", 4, {"c", "f", "a", "b"}},
      {"a limit among the measured", "auto", 1, {"c"}},
  };
  for (const auto& c : cases) {
    QStringList ids;
    for (const ProxyNode& chosen : profileNodes(nodes, c.selection, latencies, c.limit)) {
      ids << chosen.id();
    }
    EXPECT_EQ(ids, c.ids) << c.label;
  }

  // Nothing measured yet: the first 64 in list order.
  QList<ProxyNode> many;
  for (int i = 0; i < 100; ++i) many.append(node(std::to_string(i).c_str(), Direction::out));
  // The limit is left out so that its default applies; the last id, 63, pins that default to 64 of
  // the 100 nodes.
  const QList<ProxyNode> automatic = profileNodes(many, kAutoSelection, {});
  ASSERT_EQ(automatic.size(), kAutomaticProfileNodes);
  EXPECT_EQ(automatic.first().id(), QStringLiteral("0"));
  EXPECT_EQ(automatic.last().id(), QStringLiteral("63"));
}

// The second and third numbers are added and compared with the first: 40 + 59 = 99 leaves
// something of 100, 40 + 60 reaches it exactly and counts as used up, as does anything beyond. The
// last quota is flagged unlimited, so its total of 1,000 against a limit of 0 does not count. An
// unknown quota is not treated as spent.
TEST(ConnectionRules, QuotaIsUsedUpOnlyWhenLimitedAndSpent) {
  EXPECT_FALSE(quotaUsedUp(std::nullopt));
  EXPECT_FALSE(quotaUsedUp(AccountQuota(100, 40, 59, 0, false, std::nullopt, std::nullopt)));
  EXPECT_TRUE(quotaUsedUp(AccountQuota(100, 40, 60, 0, false, std::nullopt, std::nullopt)));
  EXPECT_TRUE(quotaUsedUp(AccountQuota(100, 400, 600, 0, false, std::nullopt, std::nullopt)));
  EXPECT_FALSE(quotaUsedUp(AccountQuota(0, 400, 600, 0, true, std::nullopt, std::nullopt)));
}

}  // namespace
}  // namespace tervane::app
