// The app's single owner of state: the connection (node, mode, tunnel status, traffic), the
// account session, the two node sources, the quota, latencies and the user's settings. Pages read
// its members and call its operations; every change of a member is followed by one `changed`
// signal. Everything runs on the app's event loop thread.
//
// The operations are coroutines so that callers (view models, tests) can wait for them and see
// their failures; the `Q_INVOKABLE` entry points start them for QML and report a failure through
// `operationFailed`. Flags (`busy`, `switchingAccount`, `refreshingRoutes`, …) keep each kind of
// work from running twice; results of service calls that finish after the account changed are
// dropped by comparing the session's token.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "bridges/tunnel_api_client/tunnel_api_client.h"
#include "bridges/tunnel_bridge.h"
#include "controller/connection_rules.h"
#include "core/async/wakeup.h"
#include "core/domain/account_session.h"
#include "core/domain/enums.h"
#include "core/domain/journey.h"
#include "core/domain/proxy_node.h"
#include "core/secure_storage/local_store.h"
#include "service/account/service_call.h"
#include "service/endpoints/api_endpoints.h"
#include "service/service_client.h"
#include "service/subscription/official_subscription.h"
#include "sources/link_subscription/link_subscription.h"
#include "sources/speedtest/speed_result.h"
#include "sources/traffic/traffic_series.h"

namespace tervane::app {

class AccountApi;
class SubscriptionApi;
class SpeedTester;
class UpdateApi;

// What the app normally takes from the build and the system; tests put their own in.
struct ControllerOptions {
  // The service's origin, resolvers and record keys.
  ApiEndpointsSettings service = ApiEndpointsSettings::builtIn();
  // The identity sent with every API request; default: this device's (`apiIdentity`).
  ApiIdentityProvider identity;
  // The TCP connect time to a node; default: `tcpLatency`.
  std::function<QCoro::Task<std::optional<int>>(QString host, int port)> latencyProbe;
  // The HTTP clients of the API client; default: `NetworkHttpClient`.
  TunnelApiClient::ClientFactory httpClients;
  // The operating system's locale name; default: `systemLocaleName`.
  std::function<QString()> systemLocale;
  std::chrono::milliseconds tunnelPoll{150};
  std::chrono::milliseconds tunnelWaitLimit{30000};
  std::chrono::milliseconds quotaPoll{50};
  std::chrono::milliseconds quotaWaitLimit{20000};
  // The whole of one latency measurement; nodes without an answer by then read as timed out.
  std::chrono::milliseconds measureLimit{20000};
};

class AcceleratorController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ stateName NOTIFY changed)
  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(int stateRevision READ stateRevision NOTIFY changed)
  Q_PROPERTY(QDateTime startedAt READ startedAtValue NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString quotaNotice READ quotaNoticeText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool switchingAccount READ switchingAccount NOTIFY changed)
  Q_PROPERTY(QString mode READ modeName NOTIFY changed)
  Q_PROPERTY(QString direction READ directionName NOTIFY changed)
  Q_PROPERTY(QString selection READ selection NOTIFY changed)
  Q_PROPERTY(QString displayNodeId READ displayNodeId NOTIFY changed)
  Q_PROPERTY(QString displayNodeName READ displayNodeName NOTIFY changed)
  Q_PROPERTY(bool connectionReady READ connectionReady NOTIFY changed)
  Q_PROPERTY(bool needsLogin READ needsLogin NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(bool linkEnabled READ linkEnabled NOTIFY changed)
  Q_PROPERTY(bool reloading READ reloading NOTIFY changed)
  Q_PROPERTY(QString networkMessage READ networkMessageText NOTIFY changed)
  Q_PROPERTY(bool refreshingRoutes READ refreshingRoutes NOTIFY changed)
  Q_PROPERTY(QString routesMessage READ routesMessageText NOTIFY changed)
  Q_PROPERTY(bool quotaRefreshing READ quotaRefreshing NOTIFY changed)
  Q_PROPERTY(QString quotaMessage READ quotaMessageText NOTIFY changed)
  Q_PROPERTY(bool syncingAccount READ syncingAccount NOTIFY changed)
  Q_PROPERTY(bool importingLink READ importingLink NOTIFY changed)
  Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
  Q_PROPERTY(QString themeMode READ themeModeName NOTIFY changed)
  Q_PROPERTY(QString language READ languageName NOTIFY changed)
  Q_PROPERTY(bool isEnglish READ isEnglish NOTIFY changed)

 public:
  // Owns both. Builds the service clients; reads nothing yet (that is `init`).
  AcceleratorController(std::unique_ptr<LocalStore> store, std::unique_ptr<TunnelBridge> tunnel,
                        ControllerOptions options = {}, QObject* parent = nullptr);
  ~AcceleratorController() override;

  // ---- Members ----
  TunnelBridge& tunnel() { return *tunnel_; }
  LocalStore& store() { return *store_; }
  TunnelState state() const { return state_; }
  bool available() const { return available_; }
  int stateRevision() const { return stateRevision_; }
  const std::optional<QDateTime>& startedAt() const { return startedAt_; }
  // The engine's self-check of the running connection ({"dns", "ipv6", "tcp"}); empty until it
  // has run.
  const QVariantMap& leakChecks() const { return leakChecks_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& quotaNotice() const { return quotaNotice_; }
  bool busy() const { return busy_; }
  bool switchingAccount() const { return switchingAccount_; }
  ProxyMode mode() const { return mode_; }
  Direction direction() const { return direction_; }
  const QHash<Direction, QString>& selections() const { return selections_; }
  const LatencyMap& latencies() const { return latencies_; }
  const std::optional<QString>& currentNodeId() const { return currentNodeId_; }
  // The active-connection record ("id", "name", "oversea", "started").
  std::optional<nlohmann::ordered_json> activeConnection() const;
  const TrafficSeries& traffic() const { return traffic_; }
  const QList<Journey>& journeys() const { return journeys_; }
  const QList<SpeedResult>& speedHistory() const { return speedHistory_; }
  const std::optional<AccountSession>& session() const { return session_; }
  bool needsLogin() const { return needsLogin_; }
  const std::optional<OfficialSubscription>& officialSubscription() const {
    return officialSubscription_;
  }
  const std::optional<LinkSubscription>& linkSubscription() const { return linkSubscription_; }
  bool linkEnabled() const { return linkEnabled_; }
  bool reloading() const { return reloading_; }
  const std::optional<QString>& networkMessage() const { return networkMessage_; }
  bool refreshingRoutes() const { return refreshingRoutes_; }
  const std::optional<QString>& routesMessage() const { return routesMessage_; }
  bool quotaRefreshing() const { return quotaRefreshing_; }
  const std::optional<QDateTime>& quotaAttemptAt() const { return quotaAttemptAt_; }
  const std::optional<QString>& quotaMessage() const { return quotaMessage_; }
  const std::exception_ptr& quotaError() const { return quotaError_; }
  bool syncingAccount() const { return syncingAccount_; }
  bool importingLink() const { return importingLink_; }
  bool measuring() const { return measuring_; }
  ThemeChoice themeMode() const { return themeMode_; }
  AppLanguage language() const { return language_; }
  SubscriptionApi& subscriptionApi() { return *subscriptionApi_; }
  AccountApi& accounts() { return *accounts_; }
  UpdateApi& updateApi() { return *updateApi_; }
  ApiEndpoints& endpoints() { return *service_.endpoints; }
  // The API client (direct, or through the tunnel while the link source carries it).
  std::shared_ptr<HttpClient> apiClient() const { return apiClient_; }

  // ---- Derived ----
  // The active source's whole node list (both directions).
  QList<ProxyNode> sourceNodes() const;
  // The active source's nodes of `direction`.
  QList<ProxyNode> nodes() const;
  QString selection() const;
  std::optional<ProxyNode> nodeById(const QString& id) const;
  std::optional<ProxyNode> displayNode() const;
  bool connectionReady() const;
  bool isEnglish() const;
  QString profileJson() const;

  // ---- Connection ----
  // Connects when not connected, disconnects when connected; never fails.
  QCoro::Task<void> toggle();
  QCoro::Task<void> setMode(ProxyMode mode);
  QCoro::Task<void> select(QString id, Direction direction);
  // Applies one status map after those that arrived before it.
  QCoro::Task<void> applyStatus(QVariantMap status);
  // The once-a-second work while connected.
  QCoro::Task<void> tick(QDateTime now);
  QCoro::Task<void> refreshQuota(bool strict = false);
  using SpeedTesterFactory = std::function<std::shared_ptr<SpeedTester>(int proxyPort)>;
  QCoro::Task<SpeedResult> speedTest(SpeedTesterFactory factory, bool viaProxy);
  // Shows the failure's user text in the error banner.
  void fail(const std::exception_ptr& failure);
  // The banner's close button.
  Q_INVOKABLE void dismissError();

  // ---- Account, sources, start-up ----
  QCoro::Task<void> init();
  QCoro::Task<void> reloadAppRoutes();
  QCoro::Task<void> resumeNetworking();
  QCoro::Task<void> refreshSubscription(bool quiet = false);
  QCoro::Task<void> syncAccountInfo();
  QCoro::Task<void> measureNodes(std::optional<Direction> forDirection = std::nullopt);
  QCoro::Task<void> importLinkSubscription(QString url, bool activate = true);
  QCoro::Task<void> removeLinkSubscription();
  QCoro::Task<void> useLinkSubscription(bool enabled);
  QCoro::Task<void> login(QString email, QString password);
  QCoro::Task<void> bindAccount(QString email, QString password, QString verifyCode);
  QCoro::Task<void> logout();
  QCoro::Task<void> deleteAccount(std::optional<QString> password);
  void setLanguage(AppLanguage language);
  void setThemeMode(ThemeChoice choice);
  // The operating system's language changed.
  void refreshLocale();

  // ---- Entry points for QML: start the operation; a failure arrives as `operationFailed` ----
  Q_INVOKABLE void requestToggle();
  Q_INVOKABLE void requestMode(const QString& mode);
  Q_INVOKABLE void requestSelect(const QString& id, const QString& direction);
  Q_INVOKABLE void requestReload();
  Q_INVOKABLE void requestMeasure();
  Q_INVOKABLE void requestLanguage(const QString& language);
  Q_INVOKABLE void requestThemeMode(const QString& choice);

  // QML forms of the members above.
  QString stateName() const { return enumName(state_); }
  QDateTime startedAtValue() const { return startedAt_.value_or(QDateTime()); }
  QString errorText() const { return error_.value_or(QString()); }
  QString quotaNoticeText() const { return quotaNotice_.value_or(QString()); }
  QString modeName() const { return enumName(mode_); }
  QString directionName() const { return enumName(direction_); }
  QString displayNodeId() const;
  QString displayNodeName() const;
  bool signedIn() const { return session_.has_value(); }
  QString networkMessageText() const { return networkMessage_.value_or(QString()); }
  QString routesMessageText() const { return routesMessage_.value_or(QString()); }
  QString quotaMessageText() const { return quotaMessage_.value_or(QString()); }
  QString themeModeName() const { return enumName(themeMode_); }
  QString languageName() const { return enumName(language_); }

 signals:
  void changed();
  // An operation started from QML failed; `message` is its user text.
  void operationFailed(const QString& message);

 private:
  // The end of a piece of work that others wait for: set once, wakes every waiter.
  struct Completion {
    bool done = false;
    std::exception_ptr failure;
    Wakeup finished;

    void finish(std::exception_ptr error) {
      failure = std::move(error);
      done = true;
      finished.wake();
    }
  };
  struct QueuedStatus : Completion {
    QVariantMap status;
  };

  void announce() { emit changed(); }
  std::optional<QString> sessionToken() const;
  bool sessionReady() const { return session_ && !needsLogin_; }
  bool inTransition() const {
    return state_ == TunnelState::connecting || state_ == TunnelState::disconnecting;
  }
  // A user operation or a tunnel transition is under way.
  bool changeRunning() const { return busy_ || switchingAccount_ || inTransition(); }
  // Throws StateFailure("正在切换连接，请稍候") while a change runs.
  void refuseWhileChanging() const;
  void runForQml(QCoro::Task<void> task);

  // Connection steps.
  QCoro::Task<void> changeConnection(std::function<void()> action,
                                     std::optional<ProxyMode> targetMode = std::nullopt);
  QCoro::Task<void> changeSteps(std::function<void()> action, std::optional<ProxyMode> targetMode,
                                bool wasConnected);
  // Awaits `work` (already started under the raised `flag`), then lowers the flag and announces
  // on every way out; the failure passes on, shown in the banner first when `showFailure`.
  QCoro::Task<void> settle(bool& flag, QCoro::Task<void> work, bool showFailure = false);
  QCoro::Task<void> stopForChange();
  QCoro::Task<void> resumeAfterChange(bool quotaChecked = false);
  QCoro::Task<void> waitForTunnel(TunnelState target);
  QCoro::Task<void> checkQuota(bool forOfficial = false);
  QCoro::Task<void> runQuotaRefresh(bool strict);
  QCoro::Task<void> waitForQuotaRefresh(std::optional<QString> token);
  void dropMissingSelections();
  QCoro::Task<void> handleStatus(QVariantMap status);
  QCoro::Task<void> drainStatusQueue();
  void beginConnection();
  QCoro::Task<void> readAndApplyStatus();

  // Account and source steps.
  QCoro::Task<void> runReload();
  QCoro::Task<void> reloadSteps();
  // Reads "accountSession" (or takes over an old token); a session once held is kept whatever
  // fails after it. A failing encrypted store sets `sessionUnread_`.
  QCoro::Task<void> readStoredSession();
  // Reads "journeys" and "speedHistory", keeping what is readable; true when entries were lost.
  QCoro::Task<bool> readStoredLists();
  // Reads "active"; a record that could never end a journey is removed. True when one was.
  bool readActiveRecord();
  QCoro::Task<void> signInDevice();
  QCoro::Task<void> fetchAccountInfo(AccountSession session);
  QCoro::Task<void> probeNodes(QList<ProxyNode> targets);
  QCoro::Task<void> importSteps(QString url, bool activate);
  QCoro::Task<void> switchSource(std::optional<LinkSubscription> subscription, bool enabled,
                                 bool wasConnected);
  QCoro::Task<void> signInSteps(std::function<QCoro::Task<AccountSession>()> signInCall,
                                bool syncWhenUnknown, bool wasConnected);
  QCoro::Task<void> logoutSteps(bool wasConnected);
  // Drops the official record and everything known about its quota.
  void forgetOfficialRecord();
  QCoro::Task<void> markNeedsLogin(AccountSession session);
  QCoro::Task<void> setLinkSource(std::optional<LinkSubscription> subscription, bool enabled);
  QCoro::Task<void> saveLinkSource(std::optional<LinkSubscription> subscription, bool enabled);
  QCoro::Task<void> saveSession(AccountSession session);
  // Saves a freshly signed-in session and makes it the current one.
  QCoro::Task<void> adoptSession(AccountSession session);
  QCoro::Task<void> saveOfficial(OfficialSubscription subscription);
  QCoro::Task<void> signIn(std::function<QCoro::Task<AccountSession>()> signInCall,
                           bool syncWhenUnknown);
  QCoro::Task<void> guardedMeasure();
  void onTunnelEvent(const TunnelEvent& event);

  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<TunnelBridge> tunnel_;
  ControllerOptions options_;

  std::shared_ptr<HttpClient> apiClient_;
  ServiceClient service_;
  std::unique_ptr<AccountApi> accounts_;
  std::unique_ptr<SubscriptionApi> subscriptionApi_;
  std::unique_ptr<UpdateApi> updateApi_;

  TunnelState state_ = TunnelState::disconnected;
  bool available_ = false;
  int stateRevision_ = 0;
  std::optional<QDateTime> startedAt_;
  QVariantMap leakChecks_;
  std::optional<QString> error_;
  std::optional<QString> quotaNotice_;
  bool busy_ = false;
  bool switchingAccount_ = false;
  ProxyMode mode_ = ProxyMode::rule;
  Direction direction_ = Direction::out;
  QHash<Direction, QString> selections_{{Direction::out, kAutoSelection},
                                        {Direction::home, kAutoSelection}};
  LatencyMap latencies_;
  std::optional<QString> currentNodeId_;
  std::optional<PendingJourney> activeConnection_;
  TrafficSeries traffic_;
  QList<Journey> journeys_;
  QList<SpeedResult> speedHistory_;
  bool subscribed_ = false;
  std::deque<std::shared_ptr<QueuedStatus>> statusQueue_;
  bool drainingStatus_ = false;

  std::optional<AccountSession> session_;
  bool needsLogin_ = false;
  // A session may be stored but the encrypted store could not be read: no device account may
  // take its place; the next reload reads the store again.
  bool sessionUnread_ = false;
  // Counts e-mail sign-ins begun, so that a device sign-in that ends after one is dropped.
  int emailSignIns_ = 0;
  std::optional<OfficialSubscription> officialSubscription_;
  std::optional<LinkSubscription> linkSubscription_;
  bool linkEnabled_ = false;
  bool reloading_ = false;
  std::optional<QString> networkMessage_;
  bool refreshingRoutes_ = false;
  // The token of the session whose route refresh holds `refreshingRoutes_`.
  std::optional<QString> routesRefreshToken_;
  std::optional<QString> routesMessage_;
  bool quotaRefreshing_ = false;
  std::optional<QDateTime> quotaAttemptAt_;
  std::optional<QString> quotaMessage_;
  std::exception_ptr quotaError_;

  std::shared_ptr<Completion> reloadTask_;
  bool syncingAccount_ = false;
  // The token of the session whose account sync holds `syncingAccount_`.
  std::optional<QString> accountSyncToken_;
  bool importingLink_ = false;
  bool measuring_ = false;
  ThemeChoice themeMode_ = ThemeChoice::light;
  AppLanguage language_ = AppLanguage::zh;
};

}  // namespace tervane::app
