// Route choice of the API client: direct unless asked to proxy, then one cached client per
// engine proxy port, and no network at all while the engine has no proxy port.
#include <gtest/gtest.h>

#include "bridges/tunnel_api_client/tunnel_api_client.h"
#include "core/failures.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using testing::runTask;

class NoBody : public HttpBody {
 public:
  QCoro::Task<std::optional<QByteArray>> read() override { co_return std::nullopt; }
  void abort() override {}
};

// Answers every request at once with its own route in the "x-route" header.
class RouteClient : public HttpClient {
 public:
  explicit RouteClient(HttpProxyChoice proxy, int* sends) : proxy_(proxy), sends_(sends) {}
  QCoro::Task<HttpResponse> send(HttpRequest /*request*/) override {
    ++*sends_;
    const QByteArray route =
        proxy_.loopbackPort ? "proxy " + QByteArray::number(*proxy_.loopbackPort) : "direct";
    co_return HttpResponse(200, {{"x-route", route}}, {}, std::make_shared<NoBody>());
  }

 private:
  HttpProxyChoice proxy_;
  int* sends_;
};

class PortBridge : public TunnelBridge {
 public:
  int port = 0;
  QCoro::Task<QVariantMap> status() override { co_return QVariantMap{}; }
  QCoro::Task<void> connect(QString) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<std::optional<QString>> traffic() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> observation() override { co_return std::nullopt; }
  QCoro::Task<int> httpPort() override { co_return port; }
  QCoro::Task<void> clearSavedConfiguration() override { co_return; }
};

struct Fixture {
  PortBridge bridge;
  bool proxy = false;
  int sends = 0;
  int clientsMade = 0;
  TunnelApiClient client{bridge, [this] { return proxy; },
                         [this](HttpProxyChoice choice) {
                           ++clientsMade;
                           return std::make_shared<RouteClient>(choice, &sends);
                         }};

  QByteArray route() {
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://api.example.net/x"));
    return runTask(client.send(request)).header("x-route");
  }
};

TEST(TunnelApiClient, ChoosesTheRoutePerRequest) {
  Fixture f;
  f.bridge.port = 41000;
  EXPECT_EQ(f.route(), "direct");
  f.proxy = true;
  EXPECT_EQ(f.route(), "proxy 41000");
  f.bridge.port = 42000;  // a second connection with another proxy port
  EXPECT_EQ(f.route(), "proxy 42000");
  f.bridge.port = 41000;
  EXPECT_EQ(f.route(), "proxy 41000");
  f.proxy = false;
  EXPECT_EQ(f.route(), "direct");

  EXPECT_EQ(f.client.proxiedPorts(), (QList<int>{41000, 42000}));
  EXPECT_EQ(f.clientsMade, 3);  // direct + one per port, reused afterwards
}

TEST(TunnelApiClient, ProxyPortOutOfRangeFailsWithoutSending) {
  for (const int port : {0, -1, 65536}) {
    Fixture f;
    f.proxy = true;
    f.bridge.port = port;
    try {
      f.route();
      ADD_FAILURE() << port;
    } catch (const NetworkFailure& failure) {
      EXPECT_EQ(failure.message(), QStringLiteral("订阅连接尚未就绪，请稍后重试"));
    }
    EXPECT_EQ(f.sends, 0);
    EXPECT_TRUE(f.client.proxiedPorts().isEmpty());
  }
}

}  // namespace
}  // namespace tervane::app
