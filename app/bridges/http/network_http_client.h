// `HttpClient` over QNetworkAccessManager with one fixed proxy per instance: either no proxy at
// all, or the local HTTP proxy 127.0.0.1:port. System and environment proxy settings are never
// consulted, and no cookies or cache are kept between requests.
#pragma once

#include <QtGlobal>
#include <memory>
#include <optional>

#include "bridges/http/http_client.h"

class QNetworkAccessManager;

namespace tervane::app {

struct HttpProxyChoice {
  std::optional<quint16> loopbackPort;  // none: direct

  static HttpProxyChoice direct() { return {}; }
  static HttpProxyChoice loopback(quint16 port) { return {port}; }
  bool operator==(const HttpProxyChoice&) const = default;
};

class NetworkHttpClient : public HttpClient {
 public:
  explicit NetworkHttpClient(HttpProxyChoice proxy);
  ~NetworkHttpClient() override;
  NetworkHttpClient(const NetworkHttpClient&) = delete;
  NetworkHttpClient& operator=(const NetworkHttpClient&) = delete;

  QCoro::Task<HttpResponse> send(HttpRequest request) override;
  const HttpProxyChoice& proxy() const noexcept { return proxy_; }

 private:
  HttpProxyChoice proxy_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace tervane::app
