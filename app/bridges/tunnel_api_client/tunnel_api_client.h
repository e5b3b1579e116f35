// The HTTP client for the service API. While `shouldProxy` answers true (the user's own
// subscription carries the connection), requests go through the engine's local HTTP proxy;
// otherwise directly, never through a system or environment proxy. One proxied client per proxy
// port is made on first use and kept for the life of the app.
#pragma once

#include <QMap>
#include <functional>
#include <memory>

#include "bridges/http/http_client.h"
#include "bridges/http/network_http_client.h"
#include "bridges/tunnel_bridge.h"

namespace tervane::app {

class TunnelApiClient : public HttpClient {
 public:
  using ClientFactory = std::function<std::shared_ptr<HttpClient>(HttpProxyChoice)>;

  // `bridge` must outlive this client (the controller owns both). `makeClient` defaults to
  // `NetworkHttpClient`.
  TunnelApiClient(TunnelBridge& bridge, std::function<bool()> shouldProxy,
                  ClientFactory makeClient = {});

  QCoro::Task<HttpResponse> send(HttpRequest request) override;

  // The ports that have a proxied client.
  QList<int> proxiedPorts() const { return proxiedClients_.keys(); }

 private:
  TunnelBridge& bridge_;
  std::function<bool()> shouldProxy_;
  ClientFactory makeClient_;
  std::shared_ptr<HttpClient> directClient_;
  QMap<int, std::shared_ptr<HttpClient>> proxiedClients_;
};

// The app's tunnel bridge: on the desktop always the desktop tunnel client. Made once at start-up.
std::unique_ptr<TunnelBridge> createTunnelBridge();

std::unique_ptr<TunnelApiClient> createTunnelApiClient(TunnelBridge& bridge,
                                                       std::function<bool()> shouldProxy);

}  // namespace tervane::app
