/*
 * Picks a route for every request at the moment it is sent: the direct client made in the
 * constructor, or the one bound to the proxy port the bridge reports just then.
 */
#include "bridges/tunnel_api_client/tunnel_api_client.h"

#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "core/failures.h"

namespace tervane::app {

TunnelApiClient::TunnelApiClient(TunnelBridge& bridge, std::function<bool()> shouldProxy,
                                 ClientFactory makeClient)
    : bridge_(bridge),
      shouldProxy_(std::move(shouldProxy)),
      makeClient_(makeClient ? std::move(makeClient) : [](HttpProxyChoice proxy) {
        return std::shared_ptr<HttpClient>(std::make_shared<NetworkHttpClient>(proxy));
      }) {
  directClient_ = makeClient_(HttpProxyChoice::direct());
}

QCoro::Task<HttpResponse> TunnelApiClient::send(HttpRequest request) {
  if (!shouldProxy_ || !shouldProxy_()) {
    auto client = directClient_;
    auto sending = client->send(std::move(request));
    co_return co_await std::move(sending);
  }
  const int port = co_await bridge_.httpPort();
  // Port 0, meaning that no engine runs, fails here instead of falling back to the direct route.
  // The upper bound keeps the cast to `quint16` exact; 65536 would turn into 0.
  if (port < 1 || port > 65535) {
    throw NetworkFailure(QStringLiteral("订阅连接尚未就绪，请稍后重试"));
  }
  // `[]` inserts an empty slot that is filled before the next await, so overlapping requests on
  // one port share a client.
  auto& slot = proxiedClients_[port];
  if (!slot) slot = makeClient_(HttpProxyChoice::loopback(static_cast<quint16>(port)));
  // Hold the client here: the request keeps the route it started with.
  auto client = slot;
  auto sending = client->send(std::move(request));
  co_return co_await std::move(sending);
}

std::unique_ptr<TunnelBridge> createTunnelBridge() {
  return desktopTunnel();
}

std::unique_ptr<TunnelApiClient> createTunnelApiClient(TunnelBridge& bridge,
                                                       std::function<bool()> shouldProxy) {
  return std::make_unique<TunnelApiClient>(bridge, std::move(shouldProxy));
}

}  // namespace tervane::app
