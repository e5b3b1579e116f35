// Construction, derived members, settings and the QML entry points. The connection operations are
// in controller_connection.cpp, the account and node-source operations in controller_account.cpp.
#include "controller/accelerator_controller.h"

#include <QPointer>

#include "controller/user_message.h"
#include "core/domain/language.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "service/account/account_api.h"
#include "service/api_identity/api_identity.h"
#include "service/subscription/subscription_api.h"
#include "service/updates/update_api.h"
#include "sources/speedtest/tcp_latency.h"

namespace tervane::app {

// Takes ownership of store and tunnel, fills the gaps in the options, then builds the service
// clients. The order matters: the API client needs the tunnel, the service client needs the API
// client, and the account, subscription and update APIs share `service_.api` and the identity
// provider settled first.
AcceleratorController::AcceleratorController(std::unique_ptr<LocalStore> store,
                                             std::unique_ptr<TunnelBridge> tunnel,
                                             ControllerOptions options, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      tunnel_(std::move(tunnel)),
      options_(std::move(options)) {
  if (!options_.identity) {
    // The raw pointer stays good because `store_` is declared before the API members that hold
    // copies of this provider, so it is destroyed after them.
    options_.identity = [store = store_.get()] { return apiIdentity(store->secure()); };
  }
  if (!options_.latencyProbe) {
    options_.latencyProbe = [](QString host, int port) { return tcpLatency(host, port); };
  }
  if (!options_.systemLocale) options_.systemLocale = systemLocaleName;

  // Through the tunnel's HTTP proxy exactly while the user's own subscription carries the
  // connection; the service may be unreachable from here otherwise.
  apiClient_ = std::make_shared<TunnelApiClient>(
      *tunnel_,
      [this] {
        // Reads the members at the moment of the call, so a change of source, state or mode counts
        // without rebuilding the client. Connected through the link source in `direct` mode, for
        // example, gives false.
        return linkEnabled_ && state_ == TunnelState::connected && mode_ != ProxyMode::direct;
      },
      options_.httpClients);
  service_ = makeServiceClient(apiClient_, store_->preferences(), options_.service);
  const QUrl origin = options_.service.defaultOrigin;
  accounts_ = std::make_unique<AccountApi>(service_.api, origin, options_.identity);
  subscriptionApi_ = std::make_unique<SubscriptionApi>(service_.api, options_.identity);
  updateApi_ = std::make_unique<UpdateApi>(service_.api, origin, options_.identity);

  // `this` as the context object ends the connection when the controller is destroyed.
  QObject::connect(&tunnel_->events(), &TunnelEvents::emitted, this,
                   [this](const TunnelEvent& event) { onTunnelEvent(event); });
}

// Defined here because the header only forward-declares the API classes, and their `unique_ptr`
// members need complete types to be destroyed.
AcceleratorController::~AcceleratorController() = default;

std::optional<nlohmann::ordered_json> AcceleratorController::activeConnection() const {
  if (!activeConnection_) return std::nullopt;
  return activeConnection_->record;
}

std::optional<QString> AcceleratorController::sessionToken() const {
  if (!session_) return std::nullopt;
  return session_->token();
}

// The two sources never mix: with the link source enabled but no link subscription held, the list
// is empty even if official nodes exist.
QList<ProxyNode> AcceleratorController::sourceNodes() const {
  if (linkEnabled_) return linkSubscription_ ? linkSubscription_->nodes() : QList<ProxyNode>{};
  return officialSubscription_ ? officialSubscription_->nodes() : QList<ProxyNode>{};
}

QList<ProxyNode> AcceleratorController::nodes() const {
  return nodesInDirection(sourceNodes(), direction_);
}

QString AcceleratorController::selection() const {
  return selections_.value(direction_, kAutoSelection);
}

// Searches both directions, so a node outside the current `direction_` is found too.
std::optional<ProxyNode> AcceleratorController::nodeById(const QString& id) const {
  return nodeWithId(sourceNodes(), id);
}

// An explicit selection wins, then the node in use while connected, then the fastest measured one.
// The first two return directly: a selected id that has left the source gives no node, not the
// fastest.
std::optional<ProxyNode> AcceleratorController::displayNode() const {
  const QString selected = selection();
  if (selected != kAutoSelection) return nodeById(selected);
  if (state_ == TunnelState::connected && currentNodeId_) return nodeById(*currentNodeId_);
  return fastestNode(nodes(), latencies_);
}

QString AcceleratorController::displayNodeId() const {
  const auto node = displayNode();
  return node ? node->id() : QString();
}

QString AcceleratorController::displayNodeName() const {
  const auto node = displayNode();
  return node ? node->displayName() : QString();
}

bool AcceleratorController::connectionReady() const {
  if (!available_) return false;
  // The session and network conditions apply to the official source alone; the link source works
  // without an account.
  if (!linkEnabled_ &&
      (!session_ || needsLogin_ || networkMessage_ || reloading_ || refreshingRoutes_)) {
    return false;
  }
  // `direct` mode needs no node. In the other modes the current direction must have one: nodes
  // only in the opposite direction leave this false.
  return mode_ == ProxyMode::direct || !nodes().isEmpty();
}

bool AcceleratorController::isEnglish() const {
  return isEnglishFor(language_, options_.systemLocale());
}

QString AcceleratorController::profileJson() const {
  const QString selected = selection();
  return connectionProfileText(mode_, direction_, selected,
                               profileNodes(nodes(), selected, latencies_));
}

void AcceleratorController::fail(const std::exception_ptr& failure) {
  error_ = userMessage(failure);
  announce();
}

void AcceleratorController::dismissError() {
  error_.reset();
  announce();
}

// The setting is written before the member changes, so if the write throws, the old language stays
// and nothing is announced.
void AcceleratorController::setLanguage(AppLanguage language) {
  if (language == language_) return;
  store_->writeSetting(storeKeys::language, enumName(language));
  language_ = language;
  announce();
}

void AcceleratorController::setThemeMode(ThemeChoice choice) {
  if (choice == themeMode_) return;
  store_->writeSetting(storeKeys::themeMode, enumName(choice));
  themeMode_ = choice;
  announce();
}

// The locale is asked for anew in each `isEnglish` call, so announcing is enough to make bindings
// read it again. With a fixed language choice the locale is not followed.
void AcceleratorController::refreshLocale() {
  if (language_ == AppLanguage::system) announce();
}

void AcceleratorController::onTunnelEvent(const TunnelEvent& event) {
  if (!subscribed_) return;  // `init` subscribes
  if (event.isFailure()) {
    fail(event.failure);
    return;
  }
  // Failures of the handling reach the banner inside `applyStatus`.
  [](AcceleratorController* self, QVariantMap status) -> QCoro::Task<void> {
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame; captures would vanish with the temporary lambda at the first suspension.
    try {
      auto applying = self->applyStatus(std::move(status));
      co_await std::move(applying);
    } catch (...) {
    }
  }(this, event.status);
}

// Runs a task nobody awaits and turns its failure into `operationFailed`. The `QPointer` is
// checked only after the task ends: if the controller has been destroyed meanwhile, the failure is
// dropped.
void AcceleratorController::runForQml(QCoro::Task<void> task) {
  [](QPointer<AcceleratorController> self, QCoro::Task<void> running) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      co_await std::move(running);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && self) emit self->operationFailed(userMessage(failure));
  }(QPointer<AcceleratorController>(this), std::move(task));
}

void AcceleratorController::requestToggle() {
  runForQml(toggle());
}

void AcceleratorController::requestMode(const QString& mode) {
  runForQml(setMode(enumFromName<ProxyMode>(mode)));
}

void AcceleratorController::requestSelect(const QString& id, const QString& direction) {
  runForQml(select(id, enumFromName<Direction>(direction)));
}

void AcceleratorController::requestReload() {
  runForQml(reloadAppRoutes());
}

void AcceleratorController::requestMeasure() {
  runForQml(measureNodes());
}

void AcceleratorController::requestLanguage(const QString& language) {
  // `setLanguage` returns no task for `runForQml` to watch, so failures of the name conversion and
  // of the store write are both caught here and reported through the same signal.
  try {
    setLanguage(enumFromName<AppLanguage>(language));
  } catch (...) {
    emit operationFailed(userMessage(std::current_exception()));
  }
}

void AcceleratorController::requestThemeMode(const QString& choice) {
  try {
    setThemeMode(enumFromName<ThemeChoice>(choice));
  } catch (...) {
    emit operationFailed(userMessage(std::current_exception()));
  }
}

}  // namespace tervane::app
