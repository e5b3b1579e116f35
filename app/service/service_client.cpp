/*
 * Wires the API client in layers, encryption outermost, then endpoint failover, then the proxied
 * client.
 */
#include "service/service_client.h"

namespace tervane::app {

ServiceClient makeServiceClient(std::shared_ptr<HttpClient> proxied, PreferenceStore& preferences,
                                ApiEndpointsSettings settings,
                                std::shared_ptr<const ApiCipher> cipher) {
  // Read before settings is moved away below; both outer layers get this same host. An empty
  // cipher argument is replaced by a default ApiCipher.
  const QString apiHost = settings.defaultOrigin.host();
  auto endpoints = ApiEndpoints::create(proxied, preferences, std::move(settings));
  auto failover = std::make_shared<EndpointClient>(proxied, endpoints, apiHost);
  if (!cipher) cipher = std::make_shared<ApiCipher>();
  auto api = std::make_shared<EncryptedApiClient>(failover, apiHost, std::move(cipher));
  return {std::move(endpoints), std::move(api)};
}

}  // namespace tervane::app
