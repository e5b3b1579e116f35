// Where the service API can be reached: the signed endpoint configuration published in DNS, read
// over DNS-over-HTTPS, kept in the preferences, and the order in which its prefixes are tried.
// One instance for the life of the app; everything runs on the event loop.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "bridges/http/http_client.h"
#include "core/secure_storage/preference_store.h"
#include "service/endpoints/endpoint_config.h"
#include "service/endpoints/endpoint_record.h"

namespace tervane::app {

struct ApiEndpointsSettings {
  QUrl defaultOrigin;
  QString configHost;
  QList<QUrl> resolvers;
  EndpointRecordKeys recordKeys;
  std::chrono::milliseconds resolverTimeLimit{6000};
  // Ordinary lookups are at least this far apart.
  std::chrono::seconds minimumInterval{600};
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

  // The service's published values compiled into this build.
  static ApiEndpointsSettings builtIn();
};

class ApiEndpoints : public std::enable_shared_from_this<ApiEndpoints> {
 public:
  // Loads the stored configuration (no network). `client` carries the lookups; `preferences` must
  // outlive this object.
  static std::shared_ptr<ApiEndpoints> create(
      std::shared_ptr<HttpClient> client, PreferenceStore& preferences,
      ApiEndpointsSettings settings = ApiEndpointsSettings::builtIn());

  // Looks the configuration up; true when it adopted one that differs from the one held. An
  // ordinary refresh is skipped (false) within the minimum interval of the last lookup's start;
  // a lookup already running is joined. Never fails.
  QCoro::Task<bool> refresh(bool force = false);
  // A lookup for failover: joins a running one, otherwise always starts one.
  QCoro::Task<bool> refreshForFailover();

  // The prefixes to try, in order: the one that answered last first, the default one last.
  QList<QUrl> prefixes() const;
  void markWorking(const QUrl& prefix);

  const QUrl& defaultPrefix() const noexcept { return defaultPrefix_; }
  const std::optional<EndpointConfig>& config() const noexcept { return config_; }

 private:
  struct Lookup;

  ApiEndpoints(std::shared_ptr<HttpClient> client, PreferenceStore& preferences,
               ApiEndpointsSettings settings);

  QCoro::Task<bool> joinOrStart();
  QCoro::Task<void> runLookup(std::shared_ptr<Lookup> lookup);
  QCoro::Task<bool> lookUp();
  bool adopt(const EndpointConfig& candidate);

  std::shared_ptr<HttpClient> client_;
  PreferenceStore& preferences_;
  ApiEndpointsSettings settings_;
  QUrl defaultPrefix_;
  std::optional<EndpointConfig> config_;
  qsizetype workingIndex_ = 0;
  std::optional<QDateTime> lastRefresh_;
  std::shared_ptr<Lookup> inFlight_;
};

}  // namespace tervane::app
