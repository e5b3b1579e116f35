#include "service/endpoints/api_endpoints.h"

#include <nlohmann/json.hpp>

#include "core/async/wakeup.h"
#include "core/built_in_settings.h"
#include "core/secure_storage/store_keys.h"
#include "service/endpoints/dns_txt.h"
#include "service/endpoints/doh_lookup.h"
#include "service/endpoints/endpoint_prefix.h"

namespace tervane::app {

namespace {

// An expired configuration is loaded all the same: prefixes() leaves its entries out, but its
// serial still keeps adopt() from accepting an older record.
std::optional<EndpointConfig> loadStored(const PreferenceStore& preferences) {
  const auto text = preferences.text(storeKeys::apiEndpoints);
  if (!text) return std::nullopt;
  try {
    const auto value = nlohmann::json::parse(text->toStdString());
    if (!value.is_object()) return std::nullopt;
    return EndpointConfig::fromJson(value);
  } catch (const std::exception&) {
    // Unreadable: start without one; the next lookup replaces it.
    return std::nullopt;
  }
}

// The newest configuration among the records that decode and have not expired; on equal serials
// the first in answer order.
std::optional<EndpointConfig> newestValid(const QStringList& answers,
                                          const EndpointRecordKeys& keys, const QDateTime& now) {
  std::optional<EndpointConfig> best;
  for (const QString& text : answers) {
    try {
      EndpointConfig candidate = decodeEndpointRecord(text, keys);
      if (candidate.expired(now)) continue;
      if (!best || candidate.serial() > best->serial()) best = std::move(candidate);
    } catch (const std::exception&) {
      // Foreign, damaged or invalid records are skipped.
    }
  }
  return best;
}

}  // namespace

// Shared by the running lookup and everyone waiting for it. The result stays readable here after
// inFlight_ has been cleared.
struct ApiEndpoints::Lookup {
  Wakeup finished;
  bool done = false;
  bool changed = false;
};

ApiEndpointsSettings ApiEndpointsSettings::builtIn() {
  ApiEndpointsSettings settings;
  settings.defaultOrigin = QUrl(QString::fromUtf8(settings::kServiceOrigin));
  settings.configHost = QString::fromUtf8(settings::kConfigHost);
  for (const char* resolver : settings::kDohResolvers) {
    settings.resolvers.append(QUrl(QString::fromUtf8(resolver)));
  }
  settings.recordKeys = EndpointRecordKeys::builtIn();
  return settings;
}

std::shared_ptr<ApiEndpoints> ApiEndpoints::create(std::shared_ptr<HttpClient> client,
                                                   PreferenceStore& preferences,
                                                   ApiEndpointsSettings settings) {
  // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
  // because the lookup coroutines call shared_from_this().
  return std::shared_ptr<ApiEndpoints>(
      new ApiEndpoints(std::move(client), preferences, std::move(settings)));
}

ApiEndpoints::ApiEndpoints(std::shared_ptr<HttpClient> client, PreferenceStore& preferences,
                           ApiEndpointsSettings settings)
    : client_(std::move(client)),
      preferences_(preferences),
      settings_(std::move(settings)),
      defaultPrefix_(endpointPrefix(settings_.defaultOrigin.toString())),
      config_(loadStored(preferences)) {}

QCoro::Task<bool> ApiEndpoints::refresh(bool force) {
  // The first call always passes, as lastRefresh_ is still unset. With an interval of 600 s, a
  // call 599,999 ms after the last start returns false and one at 600,000 ms looks up.
  if (!force && lastRefresh_ &&
      lastRefresh_->msecsTo(settings_.now()) <
          std::chrono::duration_cast<std::chrono::milliseconds>(settings_.minimumInterval)
              .count()) {
    co_return false;
  }
  auto joining = joinOrStart();
  co_return co_await std::move(joining);
}

// Ignores the minimum interval, yet lookUp() still stamps lastRefresh_, so a lookup started here
// also postpones the next ordinary refresh.
QCoro::Task<bool> ApiEndpoints::refreshForFailover() {
  auto joining = joinOrStart();
  co_return co_await std::move(joining);
}

QCoro::Task<bool> ApiEndpoints::joinOrStart() {
  // Whoever waits keeps this object (and the lookup's wake-up) alive.
  auto self = shared_from_this();
  std::shared_ptr<Lookup> lookup = inFlight_;
  if (!lookup) {
    // inFlight_ must be set before runLookup() starts: the coroutine runs at once up to its first
    // suspension, and if it finishes there it has to find and clear this entry.
    lookup = inFlight_ = std::make_shared<Lookup>();
    runLookup(lookup);
  }
  while (!lookup->done) co_await lookup->finished.wait();
  co_return lookup->changed;
}

QCoro::Task<void> ApiEndpoints::runLookup(std::shared_ptr<Lookup> lookup) {
  auto self = shared_from_this();
  try {
    auto running = lookUp();
    lookup->changed = co_await std::move(running);
  } catch (const std::exception&) {
    lookup->changed = false;
  }
  // Order matters: waiters test done after waking, so it is set before wake(). inFlight_ is
  // cleared before it too, so that a woken caller asking for another refresh starts a new lookup
  // instead of joining this finished one.
  lookup->done = true;
  if (inFlight_ == lookup) inFlight_.reset();
  lookup->finished.wake();
}

QCoro::Task<bool> ApiEndpoints::lookUp() {
  lastRefresh_ = settings_.now();
  const QString query = base64UrlNoPadding(buildTxtQuery(settings_.configHost));
  const QDateTime now = settings_.now();
  const qint64 heldSerial = config_ ? config_->serial() : 0;
  // A resolver whose records are all unusable here (damaged, foreign, expired, older than the
  // held one) must not end the race for the others.
  AnswerCheck usable = [keys = settings_.recordKeys, now, heldSerial](const QStringList& answers) {
    const auto best = newestValid(answers, keys, now);
    return best && best->serial() >= heldSerial;
  };
  auto racing = firstAnswer(client_, settings_.resolvers, query, std::move(usable),
                            settings_.resolverTimeLimit);
  const std::optional<QStringList> answers = co_await std::move(racing);
  if (!answers) co_return false;

  const auto best = newestValid(*answers, settings_.recordKeys, now);
  if (!best) co_return false;
  co_return adopt(*best);
}

// With serial 5 held, a candidate with 4 is refused. Another 5 with the same prefixes is taken
// over, perhaps with a new expiry, but reports false; a 5 with different prefixes, or a 6, reports
// true. With nothing held, negative serials are refused.
bool ApiEndpoints::adopt(const EndpointConfig& candidate) {
  const qint64 currentSerial = config_ ? config_->serial() : 0;
  if (candidate.serial() < currentSerial) return false;
  const bool changed =
      !config_ || config_->serial() != candidate.serial() || !config_->samePrefixes(candidate);
  config_ = candidate;
  // The index points into the prefix list and would name a different prefix once that list has
  // changed.
  if (changed) workingIndex_ = 0;
  // Kept in memory even if the disk refuses it; the next start simply looks it up again.
  (void)preferences_.setText(storeKeys::apiEndpoints,
                             QString::fromStdString(candidate.toJson().dump()));
  return changed;
}

QList<QUrl> ApiEndpoints::prefixes() const {
  QList<QUrl> ordered;
  if (config_ && !config_->expired(settings_.now())) ordered = config_->prefixes();
  // For prefixes A, B, C and index 2 the order becomes C, A, B. The upper bound matters when the
  // configuration has expired: the list is then empty while the index may still be positive.
  if (workingIndex_ > 0 && workingIndex_ < ordered.size()) ordered.move(workingIndex_, 0);
  if (!ordered.contains(defaultPrefix_)) ordered.append(defaultPrefix_);
  return ordered;
}

void ApiEndpoints::markWorking(const QUrl& prefix) {
  if (!config_) return;
  // The default prefix may be missing from the configuration; the index then stays as it was.
  const qsizetype index = config_->prefixes().indexOf(prefix);
  if (index >= 0) workingIndex_ = index;
}

}  // namespace tervane::app
