// Link subscriptions fetched from the sandbox's subscription host over HTTPS on loopback, with
// its forced pages and failure switches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridges/http/network_http_client.h"
#include "core/failures.h"
#include "sources/link_subscription/link_subscription.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"

// Lets GoogleTest print failure messages and addresses as text; it is looked up in QString's own
// namespace, the global one.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runTask;

const QString kSub = QStringLiteral("sub.tervane.test");

class LinkFetchTest : public testing::SandboxServiceTest {
 protected:
  void SetUp() override {
    SandboxServiceTest::SetUp();
    // Building the client does not touch the sandbox, so this needs no check for a skipped base
    // SetUp.
    client_ = std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct());
  }

  static QString address(const QString& path) { return service().url(kSub, path).toString(); }

  // Forces the answer for one path. The object can give a status, headers, and either a literal
  // body or just a size.
  static void page(const QString& path, const json& answer) {
    service().set({{"pages", {{path.toStdString(), answer}}}});
  }

  // The paths of the requests the subscription host received, in order.
  static QStringList requestedPaths() {
    QStringList paths;
    for (const auto& entry : service().requests()) {
      // The log can hold requests to other hosts too. The empty defaults keep an entry without one
      // of these fields from throwing.
      if (entry.value("host", "") == kSub.toStdString()) {
        paths.append(QString::fromStdString(entry.value("path", "")));
      }
    }
    return paths;
  }

  // The caller names the expected failure type. Any other exception escapes and fails the test, so
  // both type and message are checked, and a fetch that succeeds returns a marker equal to no
  // expected message.
  template <typename Failure>
  QString failureOf(const QString& path, std::chrono::milliseconds bound = 15s) {
    try {
      runTask(fetchLinkSubscription(client_, address(path), bound));
    } catch (const Failure& failure) {
      return failure.message();
    }
    return QStringLiteral("<no such failure>");
  }

  std::shared_ptr<NetworkHttpClient> client_;
};

TEST_F(LinkFetchTest, SandboxNodesFromTheClashPage) {
  // The added spaces must be trimmed before the request, and url() must return the trimmed
  // address.
  const auto subscription = runTask(fetchLinkSubscription(client_, "  " + address("/clash") + " "));
  EXPECT_EQ(subscription.url(), address("/clash"));
  QStringList names;
  for (const auto& node : subscription.nodes()) names.append(node.name());
  EXPECT_EQ(names,
            (QStringList{"日本 Trojan 01", "新加坡 SS 01", "美国 VLESS WS 01", "香港 Trojan 01"}));
  // The stored form brings back the same nodes.
  const auto back = LinkSubscription::fromJson(json::parse(subscription.toJson().dump()));
  EXPECT_EQ(back.nodes(), subscription.nodes());
}

TEST_F(LinkFetchTest, BodyLimitIsTwoMebibytes) {
  const auto clash = runTask(fetchLinkSubscription(client_, address("/clash"))).text().toUtf8();
  auto exact = clash + "#";
  // A page of n bytes grows to n + 1 with the first '#', then takes 2,097,152 − n − 2 more and a
  // newline, which makes exactly 2,097,152. The filler is a YAML comment, so the page still yields
  // its four nodes.
  exact += QByteArray(2 * 1024 * 1024 - exact.size() - 1, '#') + "\n";
  ASSERT_EQ(exact.size(), 2 * 1024 * 1024);
  page("/exact", {{"body", exact.toStdString()}});
  EXPECT_EQ(runTask(fetchLinkSubscription(client_, address("/exact"))).nodes().size(), 4);

  // One byte more, 2,097,153 in all, must already be refused.
  page("/over", {{"body", exact.toStdString() + "\n"}});
  EXPECT_EQ(failureOf<FormatFailure>("/over"), QStringLiteral("订阅文件过大"));
  // An endless supply is cut off just the same.
  page("/huge", {{"size", 50 * 1024 * 1024}});
  EXPECT_EQ(failureOf<FormatFailure>("/huge"), QStringLiteral("订阅文件过大"));
}

TEST_F(LinkFetchTest, RedirectIsAFailureAndNotFollowed) {
  // The target is a page that parses, so a client that followed the redirect would succeed and
  // return the marker instead of this message.
  page("/moved", {{"status", 302},
                  {"body", ""},
                  {"headers", {{"Location", address("/clash").toStdString()}}}});
  EXPECT_EQ(failureOf<StateFailure>("/moved"),
            QStringLiteral("订阅获取失败（HTTP 302），请检查链接"));
  EXPECT_EQ(failureOf<StateFailure>("/missing"),
            QStringLiteral("订阅获取失败（HTTP 404），请检查链接"));
  // No "/clash" may appear here, which shows that the redirect's target was never requested.
  EXPECT_EQ(requestedPaths(), (QStringList{"/moved", "/missing"}));
}

TEST_F(LinkFetchTest, SlowBodyHitsTheBound) {
  page("/slow", {{"body", std::string(64 * 1024, '#')}});
  // The rule matches on the full address and stalls the answer part way through its body, so the 1
  // s bound must cover reading the body and not just the wait for the headers.
  service().set(
      {{"failures",
        {{{"prefix", address("/slow").toStdString()}, {"stall", 5}, {"stall_after", 100}}}}});
  EXPECT_EQ(failureOf<TimeoutFailure>("/slow", 1s), QStringLiteral("请求超时"));
}

TEST_F(LinkFetchTest, OnlyUnsupportedNodes) {
  // Both entries are well formed and differ from usable ones by type. With nothing left after
  // filtering, the fetch must fail rather than return an empty subscription.
  page("/vmess", {{"body",
                   "proxies:\n"
                   "  - {name: V1, type: vmess, server: s.example, port: 443, uuid: u}\n"
                   "  - {name: H1, type: hysteria2, server: s.example, port: 443}\n"}});
  EXPECT_EQ(failureOf<FormatFailure>("/vmess"), QStringLiteral("订阅中没有支持的线路"));
}

}  // namespace
}  // namespace tervane::app
