#include <gtest/gtest.h>

#include <deque>

#include "bridges/http/http_client.h"
#include "core/failures.h"
#include "sources/link_subscription/link_subscription.h"
#include "support/run_task.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using nlohmann::json;
using testing::runTask;

const QString kClash = QStringLiteral(
    "proxies:\n"
    "  - {name: 日本 01, type: trojan, server: t.example, port: 443, password: p}\n"
    "  - {name: 香港 01, type: ss, server: s.example, port: 8388, cipher: aes-128-gcm, "
    "password: p}\n");

class ScriptedBody : public HttpBody {
 public:
  explicit ScriptedBody(std::deque<QByteArray> pieces) : pieces_(std::move(pieces)) {}
  QCoro::Task<std::optional<QByteArray>> read() override {
    if (aborted || pieces_.empty()) co_return std::nullopt;
    auto piece = pieces_.front();
    pieces_.pop_front();
    ++reads;
    co_return piece;
  }
  void abort() override { aborted = true; }

  bool aborted = false;
  int reads = 0;

 private:
  std::deque<QByteArray> pieces_;
};

// Answers every request with one scripted response and remembers the requests.
class ScriptedClient : public HttpClient {
 public:
  ScriptedClient(int status, std::deque<QByteArray> pieces)
      : status_(status), body(std::make_shared<ScriptedBody>(std::move(pieces))) {}
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    requests.append(request);
    co_return HttpResponse(status_, {}, request.url, body);
  }

  int status_;
  std::shared_ptr<ScriptedBody> body;
  QList<HttpRequest> requests;
};

template <typename Failure>
QString failureOf(std::shared_ptr<ScriptedClient> client, const QString& address) {
  try {
    runTask(fetchLinkSubscription(client, address));
  } catch (const Failure& failure) {
    return failure.message();
  }
  return QStringLiteral("<no such failure>");
}

TEST(LinkSubscription, AddressesRefusedBeforeAnyRequest) {
  const char* refused[] = {
      "",
      "   ",
      "http://sub.example.com/clash",
      "ftp://sub.example.com/clash",
      "https:///clash",
      "https://user:pass@sub.example.com/clash",
      "https://user@sub.example.com/clash",
      "https://@sub.example.com/clash",
      "https://sub.example.com/clash#",
      "https://sub.example.com/clash#top",
      "sub.example.com/clash",
      "https://sub example.com/clash",
  };
  for (const char* address : refused) {
    auto client = std::make_shared<ScriptedClient>(200, std::deque<QByteArray>{kClash.toUtf8()});
    EXPECT_EQ(failureOf<FormatFailure>(client, QString::fromUtf8(address)),
              QStringLiteral("请输入有效的 HTTPS 订阅链接"))
        << address;
    EXPECT_TRUE(client->requests.isEmpty()) << address;
  }
}

TEST(LinkSubscription, OneGetWithoutRedirectsOrHeaders) {
  auto client = std::make_shared<ScriptedClient>(
      200, std::deque<QByteArray>{kClash.toUtf8().left(20), kClash.toUtf8().mid(20)});
  const auto before = QDateTime::currentDateTime();
  const auto subscription = runTask(fetchLinkSubscription(
      client, QStringLiteral("  HTTPS://Sub.Example.com:8443/c/订阅?token=a%20b&x=1  ")));
  ASSERT_EQ(client->requests.size(), 1);
  const auto& request = client->requests.front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.followRedirects);
  EXPECT_TRUE(request.headers.isEmpty());
  EXPECT_TRUE(request.body.isEmpty());
  EXPECT_EQ(request.deadline, std::chrono::milliseconds(15'000));
  EXPECT_EQ(subscription.url(),
            QStringLiteral("https://sub.example.com:8443/c/%E8%AE%A2%E9%98%85?token=a%20b&x=1"));
  EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), subscription.url());
  EXPECT_EQ(subscription.text(), kClash);
  EXPECT_GE(subscription.fetched(), before);
  ASSERT_EQ(subscription.nodes().size(), 2);
  EXPECT_EQ(subscription.nodes()[1].direction(), Direction::home);
}

TEST(LinkSubscription, StatusSizeAndTextFailures) {
  // Redirects and errors: the status in the message, and the body is not read.
  for (const int status : {302, 404, 500, 204}) {
    auto client = std::make_shared<ScriptedClient>(status, std::deque<QByteArray>{"x"});
    EXPECT_EQ(failureOf<StateFailure>(client, QStringLiteral("https://s.example/")),
              QStringLiteral("订阅获取失败（HTTP %1），请检查链接").arg(status));
    EXPECT_TRUE(client->body->aborted);
    EXPECT_EQ(client->body->reads, 0);
  }

  // The limit is checked after each piece: exactly 2 MiB passes the check, one byte more stops
  // reading at once and aborts the stream.
  const qint64 limit = 2 * 1024 * 1024;
  auto padded = kClash.toUtf8() + "#";
  padded += QByteArray(limit - padded.size() - 1, '#') + "\n";
  ASSERT_EQ(padded.size(), limit);
  auto exact = std::make_shared<ScriptedClient>(
      200, std::deque<QByteArray>{padded.left(1'000'000), padded.mid(1'000'000)});
  EXPECT_EQ(
      runTask(fetchLinkSubscription(exact, QStringLiteral("https://s.example/"))).nodes().size(),
      2);
  auto over = std::make_shared<ScriptedClient>(
      200, std::deque<QByteArray>{padded, QByteArray("\n"), QByteArray(1'000, '#')});
  EXPECT_EQ(failureOf<FormatFailure>(over, QStringLiteral("https://s.example/")),
            QStringLiteral("订阅文件过大"));
  EXPECT_TRUE(over->body->aborted);
  EXPECT_EQ(over->body->reads, 2);

  struct Case {
    QByteArray body;
    QString message;
  };
  const Case bodies[] = {
      {"proxies: [{name: A, type: ss, server: s, port: 1, cipher: c, password: \xff}]\n",
       QStringLiteral("订阅内容不是有效的 UTF-8 文本")},
      {"proxies:\n  - {name: V, type: vmess, server: s, port: 1, uuid: u}\n",
       QStringLiteral("订阅中没有支持的线路")},
      {"rules: []\n", QStringLiteral("订阅内容不是有效的 Clash 配置")},
  };
  for (const auto& c : bodies) {
    auto client = std::make_shared<ScriptedClient>(200, std::deque<QByteArray>{c.body});
    EXPECT_EQ(failureOf<FormatFailure>(client, QStringLiteral("https://s.example/")), c.message);
  }
}

TEST(LinkSubscription, StoredFormParsesTheTextAgain) {
  const LinkSubscription subscription(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 250)), kClash,
                                      QStringLiteral("https://s.example/clash"));
  const auto stored = subscription.toJson();
  EXPECT_EQ(stored["fetched"], "2026-03-01T08:05:09.250");
  EXPECT_EQ(std::vector<std::string>({"url", "text", "fetched"}), ([&] {
              std::vector<std::string> keys;
              for (const auto& item : stored.items()) keys.push_back(item.key());
              return keys;
            })());
  const auto back = LinkSubscription::fromJson(json::parse(stored.dump()));
  EXPECT_EQ(back.url(), subscription.url());
  EXPECT_EQ(back.text(), subscription.text());
  EXPECT_EQ(back.fetched(), subscription.fetched());
  EXPECT_EQ(back.nodes(), subscription.nodes());

  const json invalid[] = {
      {{"url", "u"}, {"text", kClash.toStdString()}},
      {{"url", 1}, {"text", kClash.toStdString()}, {"fetched", "2026-03-01T08:05:09"}},
      {{"url", "u"}, {"text", kClash.toStdString()}, {"fetched", "soon"}},
      {{"url", "u"}, {"text", "proxies: []\n"}, {"fetched", "2026-03-01T08:05:09"}},
      json::array(),
  };
  for (const auto& value : invalid) {
    EXPECT_THROW(LinkSubscription::fromJson(value), FormatFailure) << value.dump();
  }
}

}  // namespace
}  // namespace tervane::app
