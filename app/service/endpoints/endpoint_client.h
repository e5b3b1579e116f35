// The HTTP layer that carries API requests to whichever endpoint prefix answers. A request for the
// default API host is rewritten onto each prefix in turn (at most two passes, with one lookup of
// the endpoint configuration between them); any other request passes through unchanged.
#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "bridges/http/http_client.h"
#include "service/endpoints/api_endpoints.h"

namespace tervane::app {

inline constexpr std::chrono::milliseconds kPrefixAttemptLimit{8000};

// `request` moved onto `prefix`: the prefix's scheme, host, port and path before the request's
// path, the request's query kept.
HttpRequest rewriteOntoPrefix(const HttpRequest& request, const QUrl& prefix);

class EndpointClient : public HttpClient {
 public:
  EndpointClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<ApiEndpoints> endpoints,
                 QString apiHost, std::chrono::milliseconds attemptLimit = kPrefixAttemptLimit);

  // The request's own deadline, if any, covers the whole call across all prefixes.
  QCoro::Task<HttpResponse> send(HttpRequest request) override;

 private:
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<ApiEndpoints> endpoints_;
  QString apiHost_;
  std::chrono::milliseconds attemptLimit_;
};

}  // namespace tervane::app
