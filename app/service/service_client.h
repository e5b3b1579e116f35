// The client for the service API as the app assembles it: the envelope over endpoint failover over
// the proxied API client, with the endpoint configuration they share.
#pragma once

#include <memory>

#include "bridges/http/http_client.h"
#include "core/secure_storage/preference_store.h"
#include "service/api_crypto/encrypted_api_client.h"
#include "service/endpoints/api_endpoints.h"
#include "service/endpoints/endpoint_client.h"

namespace tervane::app {

struct ServiceClient {
  std::shared_ptr<ApiEndpoints> endpoints;
  // Sends API requests (addressed to the default origin) sealed, to whichever prefix answers;
  // other requests pass through to the proxied client unchanged.
  std::shared_ptr<HttpClient> api;
};

// `proxied` is the app's API client (direct or through the engine); `preferences` must outlive
// the result.
ServiceClient makeServiceClient(std::shared_ptr<HttpClient> proxied, PreferenceStore& preferences,
                                ApiEndpointsSettings settings = ApiEndpointsSettings::builtIn(),
                                std::shared_ptr<const ApiCipher> cipher = {});

}  // namespace tervane::app
