// The controller's rules with a tunnel in memory and the sandbox's service on loopback for the
// account, subscription and quota calls (the whole API stack: envelope, failover, HTTPS).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridges/http/network_http_client.h"
#include "controller/accelerator_controller.h"
#include "core/async/wakeup.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "service/account/account_api.h"
#include "service/api_identity/api_identity.h"
#include "service/service_client.h"
#include "sources/speedtest/speed_tester.h"
#include "support/failure_outcome.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"

// GoogleTest finds this overload by argument-dependent lookup, and QString lives in the global
// namespace, so the function has to stay outside tervane::app. Moved inside, it would no longer be
// picked up, and a failed EXPECT_EQ on two strings would stop printing readable text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::failureMessageOf;
using testing::failureOf;
using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::statusOf;

const QString kApi = QStringLiteral("api.tervane.test");
// The LL suffix makes the whole product 64-bit. The quotas built from it need that: 10 * kGiB is
// 10,737,418,240, which does not fit in 32 bits.
constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

// What the controller's HTTP clients did: the paths sent through the tunnel's proxy, and a hold on
// the next requests to one path until the test lets them go.
struct HttpTraffic {
  // Paths are noted here when the client was made for a loopback proxy port, before any hold, so a
  // held request is already listed.
  QStringList proxiedPaths;
  QString heldPath;
  // Requests still to be caught. It drops by one as a request is caught, so with a value of 1 a
  // second request to the same path passes while the first still waits.
  int toHold = 0;
  // Requests suspended at this moment. Tests poll it to learn that the call they want to overtake
  // has really reached the hold.
  int holding = 0;
  Wakeup release;
};

// Sends straight to the service whatever proxy it was made for (the tunnel's proxy is not there)
// and notes that choice in `traffic`.
class ObservedHttpClient : public HttpClient {
 public:
  ObservedHttpClient(HttpProxyChoice proxy, HttpTraffic& traffic)
      : proxy_(proxy),
        traffic_(traffic),
        direct_(std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct())) {}

  // The hold comes before the network client is used, so the service sees nothing of a held
  // request until the release. Whatever a test changes on the service meanwhile, such as a new
  // quota, is what the request meets once it goes out.
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    const QString path = request.url.path();
    if (proxy_.loopbackPort) traffic_.proxiedPaths << path;
    // This is a substring match, so `heldPath` must be specific. The fixture puts "/jiasu/" in
    // front, which lets "login" leave "/jiasu/fastlogin" alone.
    if (traffic_.toHold > 0 && path.contains(traffic_.heldPath)) {
      --traffic_.toHold;
      ++traffic_.holding;
      co_await traffic_.release.wait();
      --traffic_.holding;
    }
    // The copy of the shared pointer lives in the coroutine's frame, so the network client stays
    // alive until its answer has arrived even if this wrapper is released in the meantime.
    auto client = direct_;
    auto sending = client->send(std::move(request));
    co_return co_await std::move(sending);
  }

 private:
  HttpProxyChoice proxy_;
  HttpTraffic& traffic_;
  std::shared_ptr<NetworkHttpClient> direct_;
};

class ControllerTest : public testing::SandboxServiceTest {
 protected:
  // GoogleTest runs the rest of a derived SetUp even after the base one skipped or failed fatally,
  // because both merely return. Without this check the controller would be built on a sandbox that
  // did not start.
  void SetUp() override {
    SandboxServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    makeController();
  }

  // Builds a controller over the current `stores_` and a fresh tunnel. `stores_.store` is moved
  // out here, so `stores_` has to be assigned anew before a second call, as `restart` and the
  // tests that call this themselves do. Preferences and secrets stay reachable through the plain
  // pointers the fixture keeps.
  void makeController() {
    controller_.reset();
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    // The pointer is borrowed: the controller owns the tunnel after the move below. Each call
    // replaces the tunnel, so calls, profiles and scripted answers from the previous one are gone.
    tunnel_ = tunnel.get();
    tunnel_->proxyPort = 18080;
    ControllerOptions options;
    options.service.defaultOrigin = service().url(kApi);
    options.service.resolvers.clear();
    // The lambda reads `machine_` when it is called, not when it is made. A test can therefore
    // change `machine_` between two sign-ins and appear to the service as another device without
    // building a new controller.
    options.identity = [this]() -> QCoro::Task<QString> {
      co_return identityText(deviceIdCandidate(machine_), QStringLiteral("测试电脑"),
                             PackageInfo::builtIn());
    };
    // The latency is the port modulo 1000, so a node on port 8443 measures 443 ms. The counter
    // goes up before the host is checked, so probes for an empty host count too.
    options.latencyProbe = [this](QString host, int port) -> QCoro::Task<std::optional<int>> {
      ++probes_;
      // Reachable nodes answer by port, so the ranking is known.
      if (host.isEmpty()) co_return std::nullopt;
      co_return port % 1000;
    };
    options.systemLocale = [] { return QStringLiteral("en_US"); };
    options.httpClients = [this](HttpProxyChoice proxy) -> std::shared_ptr<HttpClient> {
      // A new client is made for each request of the factory, yet they share `http_`. That way one
      // hold and one list of proxied paths cover the direct and the proxied clients alike.
      return std::make_shared<ObservedHttpClient>(proxy, http_);
    };
    // With a 20 ms poll and a 2 s limit, one wait for the tunnel reads its status about 100 times
    // at most. Tests that script a tunnel which does not settle need a longer script than that.
    options.tunnelPoll = 20ms;
    options.tunnelWaitLimit = 2s;
    options.quotaWaitLimit = 3s;
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
  }

  // Start-up as the app does it: stored state, then the routes.
  void start() {
    // The order matters: `init` restores what is stored, and the reload then decides from that
    // whether a device sign-in is needed. The helper returns void because the ASSERT macros
    // require it.
    runTask(controller_->init());
    runTask(controller_->reloadAppRoutes());
    ASSERT_TRUE(controller_->session()) << controller_->errorText().toStdString();
    ASSERT_TRUE(controller_->officialSubscription());
  }

  // Works from a disconnected tunnel, since `toggle` on a connected one disconnects. The name also
  // hides QObject::connect inside the tests, which is why they qualify that call.
  void connect() {
    runTask(controller_->toggle());
    ASSERT_EQ(controller_->state(), TunnelState::connected)
        << controller_->errorText().toStdString();
  }

  // Requests the service received for an API path ("subscribe/clash", …).
  int apiCalls(const std::string& path) const {
    // Counts by substring since the last `clearRequests`. The leading "/jiasu/" keeps "login" from
    // matching "/jiasu/fastlogin", but a path that merely begins with the wanted one would be
    // counted as well. Tests mostly compare with a count taken earlier, because start-up and
    // connecting make calls of their own.
    int count = 0;
    for (const auto& entry : service().requests()) {
      if (entry.value("path", "").find("/jiasu/" + path) != std::string::npos) ++count;
    }
    return count;
  }

  // The delay happens at the service, after the request has left the app, and applies to one
  // request. `holdNextRequest` stops a request inside the app instead, for as long as the test
  // likes.
  void holdApi(const std::string& path, double seconds) const {
    service().set(
        {{"failures",
          json::array({{{"prefix", service().url(kApi).toString().toStdString() + "/jiasu/" + path},
                        {"delay", seconds},
                        {"times", 1}}})}});
  }

  // Holds the next request to the API path `path` in the app until `releaseHeld`.
  void holdNextRequest(const QString& path) {
    http_.heldPath = QStringLiteral("/jiasu/") + path;
    http_.toHold = 1;
  }

  // Waits for the hold to be reached before waking it, so a test whose request was not sent fails
  // with a message here instead of somewhere later.
  void releaseHeld() {
    ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s)) << "nothing was held";
    http_.release.wake();
  }

  QString linkAddress() const {
    return service().url(QStringLiteral("sub.tervane.test"), QStringLiteral("/clash")).toString();
  }

  // A negative index means the profile sent last. Either way the tunnel must have been given a
  // profile already, as the lists are read without a check.
  json profile(int index = -1) const {
    const QString text = index < 0 ? tunnel_->profiles.last() : tunnel_->profiles.at(index);
    return json::parse(text.toStdString());
  }

  // Signs in the e-mail account `email` over the device account of `start`.
  void signInByEmail(const QString& email) {
    // The account is created at the service first, with the same password the login uses. The
    // controller may already hold a device account or have other calls running; several tests use
    // this to replace the account in the middle of such a call.
    service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", "Passw0rd!"}});
    runTask(controller_->login(email, QStringLiteral("Passw0rd!")));
    ASSERT_EQ(controller_->session()->email(), email);
  }

  // A new run of the app over what the last one stored; `change` edits the stores first.
  void restart(const std::function<void(testing::MemoryLocalStore&)>& change) {
    // Both copies are taken while `secure_` and `preferences_` still point at the old run's
    // stores. A few lines down they are pointed at the new ones.
    const auto secrets = secure_->values();
    const auto settings = preferences_->values();
    stores_ = testing::MemoryLocalStore();
    stores_.secure->values() = secrets;
    for (auto setting = settings.begin(); setting != settings.end(); ++setting) {
      // The preference store has separate setters for truths and text. Copying a bool as text
      // would change its type, and the next run would not find what the last one saved.
      if (setting->typeId() == QMetaType::Bool) {
        stores_.preferences->setTruth(setting.key(), setting->toBool());
      } else {
        stores_.preferences->setText(setting.key(), setting->toString());
      }
    }
    secure_ = stores_.secure;
    preferences_ = stores_.preferences;
    // The edit happens after the copy and before the controller exists, so its very first read
    // already meets the damage or the failure the test planted.
    change(stores_);
    makeController();
  }

  // Start-up as the app host runs it: a failed `init` goes to the banner, then the routes. The
  // number of device sign-ins the reload asked for.
  int startAsTheHostDoes() {
    std::exception_ptr failure;
    try {
      runTask(controller_->init());
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) controller_->fail(failure);
    // Calls made by `init` are forgotten here, so the returned count covers the reload alone. A
    // result of 0 means that no device account was asked for.
    service().clearRequests();
    runTask(controller_->reloadAppRoutes());
    return apiCalls("fastlogin");
  }

  // Reads the session from the store and not from the controller, to prove what the next start
  // would find. It needs a stored session: with none, the text is empty and the JSON parser
  // throws.
  QString storedToken() const {
    const auto stored = secure_->values().value(secureStorageKey(storeKeys::accountSession));
    return QString::fromStdString(json::parse(stored.toStdString()).value("token", ""));
  }

  QString machine_ = QStringLiteral("controller-test-machine");
  // Declared before `controller_` on purpose. Members are destroyed in reverse order, so the
  // controller and its clients, which hold a reference to this object, go first.
  HttpTraffic http_;
  int probes_ = 0;
  // Must stay above the two pointers below, whose initializers read it in declaration order.
  testing::MemoryLocalStore stores_;
  testing::MemoryPreferenceStore* preferences_ = stores_.preferences;
  testing::MemorySecureStore* secure_ = stores_.secure;
  MemoryTunnelBridge* tunnel_ = nullptr;
  std::unique_ptr<AcceleratorController> controller_;
};

TEST_F(ControllerTest, StartUpSignsInADeviceAccountAndLoadsTheRoutesQuietly) {
  start();
  // A copy, because the controller is replaced further down and the token is compared with the one
  // the next controller restores.
  const AccountSession session = *controller_->session();
  EXPECT_TRUE(session.email().isEmpty());
  EXPECT_TRUE(session.userId());
  EXPECT_FALSE(controller_->routesMessage());
  EXPECT_FALSE(controller_->networkMessage());
  EXPECT_TRUE(controller_->connectionReady());
  EXPECT_TRUE(secure_->values().contains(secureStorageKey(storeKeys::accountSession)));
  EXPECT_TRUE(secure_->values().contains(secureStorageKey(storeKeys::officialSubscription)));
  // Only REALITY nodes, one per direction; latencies of the out direction were measured.
  ASSERT_EQ(controller_->officialSubscription()->nodes().size(), 2);
  // `nodes` lists the current direction, while the subscription holds both: one here against two
  // above. The refresh message further down counts the two.
  ASSERT_EQ(controller_->nodes().size(), 1);
  EXPECT_FALSE(controller_->measuring());
  EXPECT_TRUE(controller_->latencies().contains(controller_->nodes().first().id()));

  // A loud refresh reports the number of nodes of both directions.
  runTask(controller_->refreshSubscription(false));
  EXPECT_EQ(controller_->routesMessageText(), QStringLiteral("线路已更新，共 2 个节点"));

  // The next start reads it all back without the network.
  const QString storedSession =
      secure_->values().value(secureStorageKey(storeKeys::accountSession));
  // Done by hand rather than with `restart`, so that the preferences start empty. The session and
  // the routes must therefore come back from the encrypted store alone.
  stores_ = testing::MemoryLocalStore();
  stores_.secure->values() = secure_->values();
  secure_ = stores_.secure;
  preferences_ = stores_.preferences;
  makeController();
  runTask(controller_->init());
  // Only `init` has run, without a reload, so the session and the two nodes can come from nothing
  // but the store. The last check of the test shows that reading the session back does not rewrite
  // it.
  EXPECT_EQ(controller_->session()->token(), session.token());
  EXPECT_EQ(controller_->officialSubscription()->nodes().size(), 2);
  EXPECT_EQ(secure_->values().value(secureStorageKey(storeKeys::accountSession)), storedSession);
}

TEST_F(ControllerTest, FirstStartWithoutNetworkAsksForItAndTheForegroundRetries) {
  // The rule matches the whole API origin and has no "times", so sign-in keeps being dropped until
  // the list is emptied below. The expected result is the network notice with an empty error
  // banner, since a first start without a network is not treated as a fault.
  service().set(
      {{"failures", json::array({{{"prefix", service().url(kApi).toString().toStdString()},
                                  {"drop", true}}})}});
  runTask(controller_->init());
  runTask(controller_->reloadAppRoutes());
  EXPECT_FALSE(controller_->session());
  EXPECT_EQ(controller_->networkMessageText(),
            QStringLiteral("请先允许 App 联网，网络恢复后可重新加载"));
  EXPECT_FALSE(controller_->error());
  EXPECT_FALSE(controller_->connectionReady());

  service().set({{"failures", json::array()}});
  runTask(controller_->resumeNetworking());
  EXPECT_TRUE(controller_->session());
  EXPECT_TRUE(controller_->officialSubscription());
  EXPECT_FALSE(controller_->networkMessage());
}

TEST_F(ControllerTest, ConcurrentReloadsShareOneRun) {
  runTask(controller_->init());
  // A QCoro task starts running when it is called, not when it is awaited. The first reload is
  // therefore already under way when the second one is made, and the second has to join it; one
  // device sign-in proves that it did.
  auto first = controller_->reloadAppRoutes();
  auto second = controller_->reloadAppRoutes();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(apiCalls("fastlogin"), 1);
}

TEST_F(ControllerTest, ConnectingSendsTheProfileAndOneJourneyIsRecordedAtTheEnd) {
  start();
  tunnel_->calls.clear();
  connect();
  EXPECT_EQ(tunnel_->calls, QStringList({"connect", "status"}));
  const json sent = profile();
  // nlohmann::json sorts its keys, so the order in which the profile was written can be seen only
  // through ordered_json.
  const auto ordered = nlohmann::ordered_json::parse(tunnel_->profiles.last().toStdString());
  std::vector<std::string> keys;
  for (auto item = ordered.begin(); item != ordered.end(); ++item) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "direction", "selected", "nodes"}));
  EXPECT_EQ(sent["mode"], "rule");
  EXPECT_EQ(sent["direction"], "out");
  EXPECT_EQ(sent["selected"], "auto");
  ASSERT_EQ(sent["nodes"].size(), 1u);

  // The quota was confirmed before the connection.
  EXPECT_EQ(apiCalls("quota"), 1);
  const auto active = controller_->activeConnection();
  ASSERT_TRUE(active);
  EXPECT_EQ((*active)["name"], "自动选择");
  // 1 stands for the out direction; a connection in the home direction records 0, as the node
  // selection test shows.
  EXPECT_EQ((*active)["oversea"], 1);
  EXPECT_TRUE(active->contains("started"));
  EXPECT_TRUE(preferences_->text(storeKeys::active));

  // Connected again without a start time keeps the first one.
  const QDateTime started = *controller_->startedAt();
  runTask(controller_->applyStatus(statusOf("connected")));
  EXPECT_EQ(*controller_->startedAt(), started);

  // The end arrives twice (pushed, then read): one journey.
  tunnel_->current = statusOf("disconnected");
  // The tunnel supplies the end itself, 5000 ms after the start, and the journey below must last
  // exactly that long. The second "disconnected" finds no active record any more and so adds no
  // second journey.
  tunnel_->push(
      QVariantMap{{"state", "disconnected"}, {"endedAt", started.toMSecsSinceEpoch() + 5000}});
  runTask(controller_->applyStatus(statusOf("disconnected")));
  ASSERT_EQ(controller_->journeys().size(), 1);
  const Journey& journey = controller_->journeys().first();
  EXPECT_EQ(journey.nodeName, QStringLiteral("自动选择"));
  // The end came with a time from the tunnel, so it is not marked as observed by the controller.
  EXPECT_FALSE(journey.endObserved);
  EXPECT_EQ(journey.ended.toMSecsSinceEpoch() - journey.started.toMSecsSinceEpoch(), 5000);
  EXPECT_FALSE(preferences_->text(storeKeys::active));
  EXPECT_FALSE(controller_->activeConnection());
  EXPECT_TRUE(preferences_->text(storeKeys::journeys)->contains(journey.id));
}

TEST_F(ControllerTest, AnEngineThatStoppedEndsTheJourneyWithItsMessage) {
  // What the desktop tunnel says once its engine has gone.
  const QString message = QStringLiteral("加速引擎已停止运行，请重新连接");
  const QVariantMap stopped{{"state", "disconnected"}, {"available", true}, {"error", message}};
  start();

  // Noticed by the tunnel on its own.
  connect();
  tunnel_->current = statusOf("disconnected");
  tunnel_->push(stopped);
  // Status maps are handled in arrival order, so once this one is finished the pushed one is too.
  // It also carries no error, and the checks below show that such a map does not wipe the message
  // of the one before.
  runTask(controller_->applyStatus(statusOf("disconnected")));
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_EQ(controller_->errorText(), message);
  EXPECT_EQ(controller_->journeys().size(), 1);
  EXPECT_FALSE(preferences_->text(storeKeys::active));

  // Noticed by the user's disconnect, which fails: the page ends disconnected, not busy.
  connect();
  tunnel_->pushedOnDisconnect = {statusOf("disconnecting"), stopped};
  tunnel_->disconnectFailure = message;
  // The tunnel reports the stop and then fails the disconnect itself. The controller has to take
  // the pushed state as the truth and clear its busy flag although the call threw, and it must
  // count the connection once: the second journey belongs to the second `connect`.
  runTask(controller_->toggle());
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_FALSE(controller_->busy());
  EXPECT_EQ(controller_->errorText(), message);
  EXPECT_EQ(controller_->journeys().size(), 2);
  EXPECT_EQ(tunnel_->calls.count(QStringLiteral("connect")), 2);
}

TEST_F(ControllerTest, AFailingEnginePollReachesTheBanner) {
  start();
  connect();
  const QString message = QStringLiteral("加速引擎状态读取失败：加速引擎控制请求失败（500）");
  // Nothing is awaited between this and the checks, so the banner has to be set while the event is
  // being published.
  tunnel_->events().publish(TunnelEvent::ofFailure(std::make_exception_ptr(StateFailure(message))));
  EXPECT_EQ(controller_->errorText(), message);
  EXPECT_EQ(controller_->state(), TunnelState::connected) << "a read failed, not the connection";
}

TEST_F(ControllerTest, StatusMapsAreHandledInArrivalOrder) {
  start();
  connect();
  // Pushed back to back: the end must be handled after the start, or no journey appears.
  tunnel_->push(statusOf("disconnected"));
  tunnel_->push(QVariantMap{{"state", "connected"}, {"startedAt", 1'700'000'000'000LL}});
  tunnel_->push(statusOf("failed"));
  runTask(controller_->applyStatus(statusOf("disconnected")));
  // The first journey is the one begun by `connect`, the second runs from the pushed start to
  // "failed". The closing "disconnected" follows a connection that has already ended and adds
  // none. The list is newest first, so the pushed start time is at the front.
  ASSERT_EQ(controller_->journeys().size(), 2);
  EXPECT_EQ(controller_->journeys().first().started.toMSecsSinceEpoch(), 1'700'000'000'000LL);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  // Five changes of state: connected, disconnected, connected, failed, disconnected. A map that
  // was merged with its neighbour or skipped would leave a lower number.
  EXPECT_EQ(controller_->stateRevision(), 5);
}

TEST_F(ControllerTest, ToggleIsIgnoredWhileAnotherChangeRuns) {
  start();
  int changes = 0;
  QObject::connect(controller_.get(), &AcceleratorController::changed, [&] { ++changes; });
  for (const char* state : {"connecting", "disconnecting"}) {
    runTask(controller_->applyStatus(statusOf(state)));
    // Reset after `applyStatus`, which emits the signal itself, so that what is counted is the
    // toggle alone.
    changes = 0;
    tunnel_->calls.clear();
    runTask(controller_->toggle());
    EXPECT_TRUE(tunnel_->calls.isEmpty()) << state;
    EXPECT_EQ(changes, 0) << state;
  }

  // While an account switch runs (the sign-out waits for a held device sign-in).
  runTask(controller_->applyStatus(statusOf("disconnected")));
  holdNextRequest(QStringLiteral("fastlogin"));
  // The sign-out runs on its own up to the held device sign-in, which leaves the controller in the
  // middle of switching accounts while the test goes on.
  auto signingOut = controller_->logout();
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  ASSERT_TRUE(controller_->switchingAccount());
  tunnel_->calls.clear();
  runTask(controller_->toggle());
  EXPECT_TRUE(tunnel_->calls.isEmpty());
  // Both are refused, but differently: `toggle` is ignored without a word, while a settings change
  // fails with a message the caller can show.
  EXPECT_EQ(failureOf(controller_->setMode(ProxyMode::global)),
            testing::stateFailure("正在切换连接，请稍候"));
  // The release has to come before the sign-out is awaited, because the sign-out cannot finish
  // while its sign-in is held.
  releaseHeld();
  runTask(std::move(signingOut));
}

TEST_F(ControllerTest, ModeChangeWhileConnectedStopsWaitsSavesAndReconnects) {
  start();
  tunnel_->calls.clear();
  runTask(controller_->setMode(ProxyMode::global));
  EXPECT_EQ(preferences_->text(storeKeys::mode), QStringLiteral("global"));
  EXPECT_TRUE(tunnel_->calls.isEmpty()) << "disconnected: only saved";

  connect();
  tunnel_->calls.clear();
  const int quotaCalls = apiCalls("quota");
  // The old connection takes two polls to go down.
  tunnel_->scriptedStatus = {statusOf("disconnecting"), statusOf("disconnecting")};
  runTask(controller_->setMode(ProxyMode::direct));
  // The first status after the disconnect and the second answer "disconnecting", the third finds
  // the tunnel down, and only then does the connect follow. The last status reads the new
  // connection. Connecting earlier would start the new connection while the old one is still being
  // taken down.
  EXPECT_EQ(tunnel_->calls,
            QStringList({"disconnect", "status", "status", "status", "connect", "status"}));
  EXPECT_EQ(profile()["mode"], "direct");
  // Direct mode routes nothing through a node, so the profile carries an empty list, and the quota
  // needs no confirmation.
  EXPECT_EQ(profile()["nodes"], json::array());
  EXPECT_EQ(apiCalls("quota"), quotaCalls) << "no quota check for direct";
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  EXPECT_EQ(controller_->journeys().size(), 1) << "the stopped connection";

  // A reconnection that fails leaves the tunnel down and shows why; the setting stays.
  tunnel_->connectFailure = QStringLiteral("加速引擎启动失败");
  EXPECT_EQ(failureOf(controller_->setMode(ProxyMode::rule)),
            testing::stateFailure("加速引擎启动失败"));
  EXPECT_EQ(controller_->errorText(), QStringLiteral("加速引擎启动失败"));
  EXPECT_EQ(controller_->mode(), ProxyMode::rule);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_FALSE(controller_->busy());
}

TEST_F(ControllerTest, WaitingForTheTunnelEndsWithItsMessages) {
  start();
  connect();
  // Never goes down: the wait gives up and the setting is not changed.
  tunnel_->scriptedStatus.assign(500, statusOf("disconnecting"));
  // The script holds 500 answers, and the wait reads about 100 in its 2 s, so the tunnel stays in
  // "disconnecting" past the limit. The old connection must be down before the setting is saved,
  // which is why the mode below is still rule.
  EXPECT_EQ(failureOf(controller_->setMode(ProxyMode::global)),
            testing::stateFailure("断开原节点超时，未启动新连接"));
  EXPECT_EQ(controller_->mode(), ProxyMode::rule);
  tunnel_->scriptedStatus.clear();

  // The new connection fails with the tunnel's own error, or with a message of its own.
  const struct {
    // What the tunnel reports once it has been told to connect. An error text from the tunnel
    // wins; without one the message depends on the state reached. The last case stays in
    // "connecting" and uses up the whole wait limit.
    QVariantMap reached;
    const char* message;
  } outcomes[] = {
      {QVariantMap{{"state", "failed"}, {"error", "握手失败"}}, "握手失败"},
      {statusOf("failed"), "切换节点失败"},
      {statusOf("disconnected"), "新节点连接已断开"},
      {statusOf("connecting"), "连接新节点超时，请检查连接状态"},
  };
  ProxyMode next = ProxyMode::global;
  for (const auto& outcome : outcomes) {
    // Every round begins connected, because the previous one ended without a working connection
    // and a change of mode reconnects only from a connected state.
    tunnel_->current = statusOf("connected");
    runTask(controller_->applyStatus(statusOf("connected")));
    tunnel_->onConnect = [&] { return outcome.reached; };
    EXPECT_EQ(failureOf(controller_->setMode(next)), testing::stateFailure(outcome.message));
    EXPECT_EQ(controller_->mode(), next) << "saved before the reconnection";
    EXPECT_EQ(controller_->errorText(), QString::fromUtf8(outcome.message));
    // Alternates the mode so that each round is a real change: global is saved by the first round,
    // so the second asks for rule, and so on.
    next = next == ProxyMode::global ? ProxyMode::rule : ProxyMode::global;
  }
}

TEST_F(ControllerTest, SelectingNodesPerDirection) {
  start();
  const QList<ProxyNode> all = controller_->officialSubscription()->nodes();
  const ProxyNode home = *std::find_if(all.begin(), all.end(), [](const ProxyNode& node) {
    return node.direction() == Direction::home;
  });
  // A node belongs to one direction. Choosing the home node for out fails although the
  // subscription contains it.
  EXPECT_EQ(failureOf(controller_->select(home.id(), Direction::out)),
            testing::stateFailure("当前方向没有此节点，请刷新线路"));

  int changes = 0;
  QObject::connect(controller_.get(), &AcceleratorController::changed, [&] { ++changes; });
  runTask(controller_->select(QStringLiteral("auto"), Direction::out));
  EXPECT_EQ(changes, 0) << "the current choice again";

  // Choosing a node for the other direction also switches to that direction. The choice is stored
  // under a key per direction, so the one made for out is not overwritten.
  runTask(controller_->select(home.id(), Direction::home));
  EXPECT_EQ(controller_->direction(), Direction::home);
  EXPECT_EQ(controller_->displayNode()->id(), home.id());
  EXPECT_EQ(preferences_->text(storeKeys::selection(Direction::home)), home.id());
  EXPECT_EQ(preferences_->text(storeKeys::direction), QStringLiteral("home"));

  // Connected, a chosen node's name goes into the record; home is not "oversea".
  connect();
  EXPECT_EQ((*controller_->activeConnection())["name"], home.name().toStdString());
  EXPECT_EQ((*controller_->activeConnection())["oversea"], 0);
  EXPECT_EQ(profile()["selected"], home.id().toStdString());

  // Back to the automatic choice while connected: the tunnel is stopped and started again.
  tunnel_->calls.clear();
  // A change of node is applied by a full stop and start. Since the calls were cleared just
  // before, one connect means one reconnection, and the single journey is the connection it ended.
  runTask(controller_->select(QStringLiteral("auto"), Direction::home));
  EXPECT_EQ(tunnel_->calls.first(), QStringLiteral("disconnect"));
  EXPECT_EQ(tunnel_->calls.count("connect"), 1);
  EXPECT_EQ(profile()["selected"], "auto");
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  EXPECT_EQ(controller_->journeys().size(), 1);
}

TEST_F(ControllerTest, TickFillsTrafficAndObservationAndDropsStaleReads) {
  start();
  connect();
  tunnel_->trafficReport = QStringLiteral(R"({"up": 1000, "down": 5000})");
  const QString node = controller_->nodes().first().id();
  tunnel_->observationReport =
      QStringLiteral(R"({"current": "%1", "delays": {"%1": 42, "gone": -1}})").arg(node);
  // The seconds matter. The tick at 10:00:04 reads the traffic alone; the one at 10:00:05 reads
  // the traffic and then the observation. That gives the three calls expected below.
  const QDateTime base = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 4));
  tunnel_->calls.clear();
  runTask(controller_->tick(base));
  runTask(controller_->tick(base.addSecs(1)));
  EXPECT_EQ(tunnel_->calls, QStringList({"traffic", "traffic", "observation"}));
  EXPECT_EQ(controller_->traffic().samples().size(), 2u);
  EXPECT_EQ(controller_->currentNodeId(), node);
  EXPECT_EQ(controller_->latencies().value(node), 42);
  // A delay of -1 stands for a node that did not answer. It keeps its entry but without a value,
  // which differs from a node that was not measured at all.
  ASSERT_TRUE(controller_->latencies().contains("gone"));
  EXPECT_FALSE(controller_->latencies().value("gone"));

  // A read that answers after the connection went down and came up again belongs to the earlier
  // connection: dropped.
  Wakeup release;
  tunnel_->trafficHold = &release;
  auto ticking = controller_->tick(base.addSecs(2));
  runTask(controller_->applyStatus(statusOf("disconnected")));
  runTask(controller_->applyStatus(statusOf("connected")));
  // The state looks just as it did when the read began, so a check of the state alone would let
  // the old answer through. The controller has to tell one connection from the next.
  ASSERT_EQ(controller_->state(), TunnelState::connected);
  release.wake();
  runTask(std::move(ticking));
  // `release` is local to the test, so the tunnel must not keep its address.
  tunnel_->trafficHold = nullptr;
  EXPECT_TRUE(controller_->traffic().samples().empty());

  // Disconnected: nothing is read.
  runTask(controller_->applyStatus(statusOf("disconnected")));
  tunnel_->calls.clear();
  runTask(controller_->tick(base.addSecs(3)));
  EXPECT_TRUE(tunnel_->calls.isEmpty());
}

TEST_F(ControllerTest, TickRefreshesTheQuotaEveryThirtySecondsAndStopsWhenItIsUsedUp) {
  start();
  connect();  // confirms the quota now
  // Taken after `connect`, so it is no earlier than the moment the quota was confirmed. The
  // offsets of 10 and 31 seconds below then fall on either side of the half minute.
  const QDateTime confirmed = QDateTime::currentDateTime();
  const std::string user = controller_->session()->userId()->toStdString();
  // 4 GiB up and 6 GiB down add up to the limit of 10 GiB, so nothing is left. The controller does
  // not know it until it asks again, which is why the tick after 10 seconds leaves the connection
  // alone.
  service().set({{"user_quota",
                  {{user, {{"limit", 10 * kGiB}, {"upload", 4 * kGiB}, {"download", 6 * kGiB}}}}}});
  const int before = apiCalls("quota");

  runTask(controller_->tick(confirmed.addSecs(10)));
  EXPECT_FALSE(controller_->quotaRefreshing());
  EXPECT_EQ(apiCalls("quota"), before);
  EXPECT_EQ(controller_->state(), TunnelState::connected);

  // Half a minute on, the tick asks again without waiting for the answer; the next tick sees it.
  runTask(controller_->tick(confirmed.addSecs(31)));
  ASSERT_TRUE(testing::waitFor(
      [&] { return !controller_->quotaRefreshing() && apiCalls("quota") == before + 1; }, 10s))
      << "no quota refresh from the tick";
  // The answer arrived between two ticks, and stopping is the work of the tick, so the connection
  // ends with this one.
  runTask(controller_->tick(confirmed.addSecs(32)));
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_EQ(controller_->errorText(), QStringLiteral("本周期 80G 流量已用完，请等待下个周期重置"));
  // That tick asked again as well (its time is more than half a minute past the last ask): the
  // request ends before the controller goes.
  EXPECT_TRUE(testing::waitFor([&] { return !controller_->quotaRefreshing(); }, 10s));
}

TEST_F(ControllerTest, ConnectingWithoutAQuotaFetchesTheRoutesFirst) {
  start();
  // The account's routes come without quota rules.
  const std::string user = controller_->session()->userId()->toStdString();
  // With "enforced" off, the service sends routes that carry no quota, and the refresh below puts
  // them into the controller.
  service().set({{"user_quota", {{user, {{"enforced", false}}}}}});
  runTask(controller_->refreshSubscription(true));
  ASSERT_FALSE(controller_->officialSubscription()->quota());

  int routes = apiCalls("subscribe/clash");
  tunnel_->calls.clear();
  runTask(controller_->toggle());
  // The click fetches the routes once more in the hope of getting the quota with them. They still
  // have none, so it gives up with a message before the tunnel is touched.
  EXPECT_EQ(apiCalls("subscribe/clash"), routes + 1);
  EXPECT_EQ(controller_->errorText(), QStringLiteral("流量规则尚未同步，请稍后更新线路"));
  EXPECT_EQ(tunnel_->calls.count("connect"), 0);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);

  // Once the service has them, the same click fetches them and connects.
  service().set({{"user_quota", json::object()}});
  routes = apiCalls("subscribe/clash");
  connect();
  EXPECT_EQ(apiCalls("subscribe/clash"), routes + 1);
  EXPECT_TRUE(controller_->officialSubscription()->quota());
}

TEST_F(ControllerTest, ChangesWhileConnectedRefuseToReconnectAnAccountThatMustSignIn) {
  start();
  connect();
  const QString node = controller_->nodes().first().id();
  service().admin("POST", "/expire-tokens", json::object());
  // Expiring the tokens at the service is not noticed by the app by itself; this refresh is what
  // makes the controller learn that it must sign in. The running connection is left up.
  runTask(controller_->refreshSubscription(true));
  ASSERT_TRUE(controller_->needsLogin());

  // A node change needs the quota first: refused before the tunnel is touched.
  tunnel_->calls.clear();
  // The quota check comes before the disconnect, so a refusal costs the user nothing: the old
  // connection is still there afterwards.
  EXPECT_EQ(failureOf(controller_->select(node, Direction::out)),
            testing::stateFailure("账号或线路尚未就绪，请稍后再试"));
  EXPECT_FALSE(tunnel_->calls.contains("disconnect"));
  EXPECT_EQ(controller_->state(), TunnelState::connected);

  // Direct needs no quota: the old connection stops, and no new one starts.
  EXPECT_EQ(failureOf(controller_->setMode(ProxyMode::direct)),
            testing::stateFailure("账号或线路尚未就绪，请重新加载后再试"));
  EXPECT_EQ(tunnel_->calls.count("disconnect"), 1);
  EXPECT_EQ(tunnel_->calls.count("connect"), 0);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_FALSE(controller_->busy());
}

// While a connection fetches the routes for its quota, no account operation may replace the
// account the routes are fetched for: each is refused, and the connection goes on for that account.
TEST_F(ControllerTest, AccountSwitchesAreRefusedWhileAConnectionFetchesItsRoutes) {
  start();
  const std::string user = controller_->session()->userId()->toStdString();
  // Gives the controller routes without a quota, then lets the service offer one again. The next
  // `toggle` therefore has to fetch the routes, which is the request the test holds.
  service().set({{"user_quota", {{user, {{"enforced", false}}}}}});
  runTask(controller_->refreshSubscription(true));
  ASSERT_FALSE(controller_->officialSubscription()->quota());
  service().set({{"user_quota", json::object()}});
  const QString email = QStringLiteral("waiting@example.com");
  const QString password = QStringLiteral("Passw0rd!");
  service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", "Passw0rd!"}});
  const QString token = controller_->session()->token();

  holdNextRequest(QStringLiteral("subscribe/clash"));
  auto connecting = controller_->toggle();
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  const struct {
    const char* name;
    std::function<QCoro::Task<void>()> operation;
  } operations[] = {
      {"sign-in", [&] { return controller_->login(email, password); }},
      {"binding",
       [&] { return controller_->bindAccount(email, password, QStringLiteral("123456")); }},
      {"sign-out", [&] { return controller_->logout(); }},
      {"deletion", [&] { return controller_->deleteAccount(password); }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    // The refusal comes at once, while the route request is still held. The count of login calls
    // at the end of the test shows that the sign-in was turned away before anything was sent.
    EXPECT_EQ(failureOf(operation.operation()), testing::stateFailure("正在切换连接，请稍候"));
    EXPECT_EQ(controller_->session()->token(), token);
  }
  releaseHeld();
  runTask(std::move(connecting));
  EXPECT_EQ(controller_->state(), TunnelState::connected) << controller_->errorText().toStdString();
  EXPECT_EQ(controller_->session()->token(), token);
  EXPECT_TRUE(controller_->officialSubscription()->quota());
  EXPECT_EQ(apiCalls("login"), 0);
}

// A node chosen while connected that the routes lose before the reconnection is not connected to:
// the old connection stays stopped and the user is asked to choose again.
TEST_F(ControllerTest, ANodeChangeWhoseNodeLeavesTheRoutesMeanwhileIsNotReconnected) {
  start();
  connect();
  const ProxyNode chosen = controller_->nodes().first();
  // The service's next routes name that node differently, so its id is gone.
  QString renamed = controller_->officialSubscription()->text();
  // In the route text the node goes by its id, so adding " 02" to it gives a node with another id.
  // The number of nodes stays the same, and a check of the count would not notice the change.
  renamed.replace(chosen.id(), chosen.id() + QStringLiteral(" 02"));
  service().set({{"overrides",
                  {{"subscribe/clash",
                    {{"status", 200},
                     {"body", renamed.toStdString()},
                     {"headers", {{"content-type", "text/yaml; charset=utf-8"}}}}}}}});

  // The routes change while the change confirms the quota.
  holdNextRequest(QStringLiteral("quota"));
  tunnel_->calls.clear();
  // The quota is confirmed while the old connection still runs, so the change waits at the held
  // request with the chosen id already fixed. The refresh below then takes that id away.
  auto selecting = controller_->select(chosen.id(), Direction::out);
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  runTask(controller_->refreshSubscription(true));
  ASSERT_FALSE(controller_->nodeById(chosen.id()));
  ASSERT_EQ(controller_->nodes().size(), 1);
  releaseHeld();

  EXPECT_EQ(failureOf(std::move(selecting)), testing::stateFailure("所选线路已更新，请重新选择"));
  EXPECT_EQ(controller_->errorText(), QStringLiteral("所选线路已更新，请重新选择"));
  // The old connection is stopped first, and the node is looked up again just before connecting.
  // One disconnect and no connect show that the lookup, and not the id remembered from the start,
  // decides.
  EXPECT_EQ(tunnel_->calls.count("disconnect"), 1);
  EXPECT_EQ(tunnel_->calls.count("connect"), 0);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_FALSE(controller_->busy());
}

TEST_F(ControllerTest, ApiCallsUseTheTunnelsProxyExactlyWhileTheLinkSourceCarriesTheConnection) {
  start();
  runTask(controller_->importLinkSubscription(linkAddress(), false));
  const struct {
    const char* name;
    bool link;
    ProxyMode mode;
    bool connected;
    bool proxied;
  } cases[] = {
      {"official source, connected", false, ProxyMode::rule, true, false},
      {"link source, connected", true, ProxyMode::rule, true, true},
      {"link source, connected globally", true, ProxyMode::global, true, true},
      {"link source, connected direct", true, ProxyMode::direct, true, false},
      {"link source, disconnected", true, ProxyMode::rule, false, false},
  };
  for (const auto& scene : cases) {
    SCOPED_TRACE(scene.name);
    // Each case changes the source and the mode while disconnected, so no reconnection happens on
    // the way and the one `connect` below is made with the final settings.
    if (controller_->state() == TunnelState::connected) runTask(controller_->toggle());
    if (controller_->linkEnabled() != scene.link) {
      runTask(controller_->useLinkSubscription(scene.link));
    }
    if (controller_->mode() != scene.mode) runTask(controller_->setMode(scene.mode));
    if (scene.connected) connect();
    // Cleared after connecting, because connecting may itself call the API. What remains is the
    // single quota request of the next line.
    http_.proxiedPaths.clear();
    runTask(controller_->refreshQuota(true));
    EXPECT_EQ(http_.proxiedPaths.size(), scene.proxied ? 1 : 0)
        << http_.proxiedPaths.join(",").toStdString();
  }
}

TEST_F(ControllerTest, QuotaUsedUpStopsTheConnectionAndRefusesTheNext) {
  start();
  connect();
  const std::string user = controller_->session()->userId()->toStdString();
  service().set({{"user_quota",
                  {{user, {{"limit", 10 * kGiB}, {"upload", 4 * kGiB}, {"download", 6 * kGiB}}}}}});
  // The refresh only brings the figures in; the tick after it is what stops the connection. Used
  // traffic of 4 + 6 GiB meets the limit of 10 GiB exactly, so reaching the limit counts as used
  // up.
  runTask(controller_->refreshQuota(true));
  runTask(controller_->tick(QDateTime::currentDateTime()));
  const QString usedUp = QStringLiteral("本周期 80G 流量已用完，请等待下个周期重置");
  EXPECT_EQ(controller_->errorText(), usedUp);
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_EQ(tunnel_->calls.count("disconnect"), 1);

  runTask(controller_->toggle());
  EXPECT_EQ(controller_->errorText(), usedUp);
  // The calls are not cleared in this test, so the one connect is the one at the top. The second
  // click was refused before it reached the tunnel.
  EXPECT_EQ(tunnel_->calls.count("connect"), 1);
}

TEST_F(ControllerTest, QuotaRefreshesShareOneRequest) {
  start();
  const int before = apiCalls("quota");
  holdApi("quota", 0.5);
  // Left running for the half second the service takes. The two calls below meet it in that state:
  // the lenient one has nothing to add, the strict one needs the result.
  auto first = controller_->refreshQuota(false);
  ASSERT_TRUE(controller_->quotaRefreshing());
  runTask(controller_->refreshQuota(false));  // returns at once
  runTask(controller_->refreshQuota(true));   // waits for the first
  EXPECT_FALSE(controller_->quotaRefreshing());
  runTask(std::move(first));
  EXPECT_EQ(apiCalls("quota"), before + 1);

  // A failing refresh: the strict waiter fails with the first one's failure, the quota stays.
  service().set(
      {{"failures",
        json::array({{{"prefix", service().url(kApi).toString().toStdString() + "/jiasu/quota"},
                      {"delay", 0.5},
                      {"status", 500}}})}});
  auto failing = controller_->refreshQuota(false);
  // The strict caller gets a QuotaSyncFailure although it made no request of its own. The lenient
  // refresh that did make it finishes without throwing and shows a notice beside the old figures.
  EXPECT_NE(failureMessageOf<QuotaSyncFailure>([&] { runTask(controller_->refreshQuota(true)); }),
            QStringLiteral("<no failure>"));
  runTask(std::move(failing));
  EXPECT_EQ(controller_->quotaMessageText(), QStringLiteral("暂未同步，显示上次数据"));
  EXPECT_TRUE(controller_->officialSubscription()->quota());
  EXPECT_TRUE(controller_->quotaError());

  // Connecting needs a confirmed quota: the failure shows as the quota notice, not the banner.
  runTask(controller_->toggle());
  EXPECT_EQ(controller_->state(), TunnelState::disconnected)
      << tunnel_->calls.join(",").toStdString();
  EXPECT_EQ(controller_->quotaNoticeText(), QStringLiteral("暂时无法确认流量额度，请重试"));
  EXPECT_FALSE(controller_->error());
}

TEST_F(ControllerTest, AnswersForAnEarlierAccountAreDropped) {
  start();
  const QString firstToken = controller_->session()->token();
  // A quota answer that arrives after sign-out changes nothing.
  holdNextRequest(QStringLiteral("quota"));
  auto refreshing = controller_->refreshQuota(false);
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  runTask(controller_->logout());
  // A new token is what sets the new session apart, so an answer can be matched with the session
  // it was asked for.
  ASSERT_NE(controller_->session()->token(), firstToken);
  const auto quotaAfterLogout = controller_->officialSubscription()->quota();
  // The held call is sent only now: figures the next account does not have would show.
  const std::string user = controller_->session()->userId()->toStdString();
  service().set({{"user_quota", {{user, {{"upload", 3 * kGiB}}}}}});
  releaseHeld();
  runTask(std::move(refreshing));
  EXPECT_EQ(controller_->officialSubscription()->quota(), quotaAfterLogout);
  EXPECT_FALSE(controller_->quotaError());

  // A route refresh that finishes after a sign-in is dropped as well.
  const QString email = QStringLiteral("someone@example.com");
  service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", "Passw0rd!"}});
  holdNextRequest(QStringLiteral("subscribe/clash"));
  auto routes = controller_->refreshSubscription(false);
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  // The sign-in completes, with routes of its own, while the older route request is still held.
  // When that one is released it must neither replace the new account nor mark it as needing a
  // login.
  runTask(controller_->login(email, QStringLiteral("Passw0rd!")));
  releaseHeld();
  runTask(std::move(routes));
  EXPECT_EQ(controller_->session()->email(), email);
  EXPECT_FALSE(controller_->needsLogin());
}

// A start-up where something stored cannot be read or saved keeps the signed-in account: no
// device account takes its place, and the banner names what went wrong.
TEST_F(ControllerTest, AStartUpThatMeetsDamageKeepsTheSignedInAccount) {
  // One intact journey to sit among broken entries, so that the first case shows a list that is
  // damaged in part and not as a whole.
  Journey kept;
  kept.id = QStringLiteral("2026-05-01T10:00:00.000");
  kept.nodeId = QStringLiteral("auto");
  kept.nodeName = QStringLiteral("自动选择");
  kept.started = QDateTime(QDate(2026, 5, 1), QTime(10, 0));
  kept.ended = kept.started.addSecs(60);
  kept.feedback = QStringLiteral("未评价");
  const QString keptText = QString::fromStdString(kept.toJson().dump());
  const QString damagedRecords = QStringLiteral("部分本地记录已损坏，无法读取的条目已略过");

  struct Case {
    const char* name;
    std::function<void(testing::MemoryLocalStore&, const QString& token)> damage;
    QString banner;
  };
  const Case cases[] = {
      {"damaged lists",
       [&](testing::MemoryLocalStore& stores, const QString&) {
         // The list holds a readable journey, an object whose id is a number, and a bare 7. The
         // speed history is cut off in the middle, so none of it parses.
         stores.preferences->setText(storeKeys::journeys,
                                     QStringLiteral("[%1, {\"id\": 1}, 7]").arg(keptText));
         stores.preferences->setText(storeKeys::speedHistory, QStringLiteral("[{\"down\": "));
       },
       damagedRecords},
      {"an unreadable active record",
       [](testing::MemoryLocalStore& stores, const QString&) {
         // Valid JSON of the wrong kind: an array where the record is an object.
         stores.preferences->setText(storeKeys::active, QStringLiteral("[]"));
       },
       damagedRecords},
      {"a momentary failure of the encrypted store",
       [](testing::MemoryLocalStore& stores, const QString&) { stores.secure->failReads(1); },
       QStringLiteral("暂时无法读取已保存的账号，请稍后重新加载")},
      {"an old token whose take-over cannot be recorded",
       [](testing::MemoryLocalStore& stores, const QString& token) {
         // Without a stored session the old token is the only trace of the account. The take-over
         // then fails at the step that records it, and the account must still be kept.
         stores.secure->values().remove(secureStorageKey(storeKeys::accountSession));
         stores.preferences->setText(storeKeys::legacyToken, token);
         stores.preferences->failWritesTo(storeKeys::legacyAccountMigrated);
       },
       QStringLiteral("无法保存旧账号迁移状态")},
  };
  start();
  signInByEmail(QStringLiteral("kept@example.com"));
  const QString token = controller_->session()->token();
  for (const Case& scene : cases) {
    SCOPED_TRACE(scene.name);
    // The stores carry over from case to case. Each banner below therefore also shows that the
    // damage of the case before was cleared up and is not reported again.
    restart([&](testing::MemoryLocalStore& stores) { scene.damage(stores, token); });
    EXPECT_EQ(startAsTheHostDoes(), 0);
    ASSERT_TRUE(controller_->session());
    EXPECT_EQ(controller_->session()->token(), token);
    EXPECT_EQ(storedToken(), token);
    EXPECT_FALSE(controller_->needsLogin());
    EXPECT_TRUE(controller_->officialSubscription());
    EXPECT_EQ(controller_->errorText(), scene.banner);
  }
}

TEST_F(ControllerTest, ADamagedListKeepsItsReadableEntriesAndReportsTheLossOnce) {
  start();
  const auto goodResult = R"({"down":12.5,"up":3.5,"latency":20,"jitter":2,)"
                          R"("at":"2026-05-01T10:00:00.000","route":"本地直连"})";
  restart([&](testing::MemoryLocalStore& stores) {
    // Three entries, of which the middle one is readable: the first has text for a number and the
    // last is an array. One result must survive, with its 12.5 intact.
    stores.preferences->setText(
        storeKeys::speedHistory,
        QString::fromUtf8(R"([{"down":"fast"}, %1, []])").arg(QString::fromUtf8(goodResult)));
    stores.preferences->setText(storeKeys::journeys, QStringLiteral("not json"));
    stores.preferences->setText(storeKeys::active,
                                QStringLiteral(R"({"id":"auto","oversea":1,"started":"soon"})"));
  });
  // `init` deals with all three damaged values before it fails, so one message covers them and the
  // readable data is loaded in spite of the failure.
  EXPECT_EQ(failureOf(controller_->init()),
            testing::stateFailure("部分本地记录已损坏，无法读取的条目已略过"));
  ASSERT_EQ(controller_->speedHistory().size(), 1);
  EXPECT_EQ(controller_->speedHistory().first().down, 12.5);
  EXPECT_TRUE(controller_->journeys().isEmpty());
  // The record whose start cannot be read is gone, so the status no longer trips over it.
  EXPECT_FALSE(controller_->activeConnection());
  EXPECT_FALSE(preferences_->text(storeKeys::active));
  runTask(controller_->applyStatus(statusOf(QStringLiteral("disconnected"))));

  // What was readable is what is stored now: the next start says nothing.
  EXPECT_EQ(json::parse(preferences_->text(storeKeys::speedHistory)->toStdString()).size(), 1u);
  // Nothing is damaged for this run. If the first start had left the bad entries in the store, the
  // message would come back here.
  restart([](testing::MemoryLocalStore&) {});
  EXPECT_EQ(failureOf(controller_->init()).kind, "none");
  EXPECT_EQ(controller_->speedHistory().size(), 1);
}

TEST_F(ControllerTest, AnUnreadStoredSessionIsReadAgainLaterAndNeverReplaced) {
  start();
  const QString token = controller_->session()->token();
  restart([](testing::MemoryLocalStore& stores) { stores.secure->failReads(1); });
  EXPECT_EQ(failureOf(controller_->init()),
            testing::stateFailure("暂时无法读取已保存的账号，请稍后重新加载"));
  // A failed read differs from an empty store. Taking it for "no account" would lead to a device
  // sign-in that overwrites the saved session.
  EXPECT_FALSE(controller_->session());

  // The store still fails when the routes are loaded: a failure in the banner, no device account.
  secure_->failReads(1);
  service().clearRequests();
  runTask(controller_->reloadAppRoutes());
  EXPECT_EQ(apiCalls("fastlogin"), 0);
  EXPECT_FALSE(controller_->session());
  EXPECT_EQ(controller_->errorText(), QStringLiteral("暂时无法读取已保存的账号，请稍后重新加载"));
  EXPECT_EQ(storedToken(), token);

  // Back in the foreground, the store answers.
  runTask(controller_->resumeNetworking());
  EXPECT_EQ(apiCalls("fastlogin"), 0);
  ASSERT_TRUE(controller_->session());
  EXPECT_EQ(controller_->session()->token(), token);
  EXPECT_TRUE(controller_->officialSubscription());
}

// Answers, failures included, for the account that was current when a call began change nothing
// once another account has taken its place; the new account's own refresh still runs.
TEST_F(ControllerTest, LateFailuresForAnEarlierAccountAreDropped) {
  struct Case {
    const char* name;
    // Each rule holds the answer back for 1.5 s, long enough for the e-mail sign-in to take the
    // first account's place before it arrives.
    json rule;
    bool expireFirstAccount;
  };
  const Case cases[] = {
      {"expired login (code 7)", {{"delay", 1.5}}, true},
      {"network failure", {{"delay", 1.5}, {"drop", true}}, false},
  };
  int accounts = 0;
  for (const Case& scene : cases) {
    SCOPED_TRACE(scene.name);
    // Each case gets a clean service, an unused machine name and empty stores, so the first
    // account is new and carries nothing over from the case before.
    service().reset();
    machine_ = QStringLiteral("late-failure-machine-%1").arg(++accounts);
    stores_ = testing::MemoryLocalStore();
    secure_ = stores_.secure;
    preferences_ = stores_.preferences;
    makeController();
    start();
    const std::string firstUser = controller_->session()->userId()->toStdString();

    json rule = scene.rule;
    rule["prefix"] = service().url(kApi).toString().toStdString() + "/jiasu/subscribe/clash";
    // Applies to one request, the first account's. The refresh that belongs to the new account
    // must get an ordinary answer, or the check for its routes at the end would prove nothing.
    rule["times"] = 1;
    service().set({{"failures", json::array({rule})}});
    auto lateRefresh = controller_->refreshSubscription(true);
    if (scene.expireFirstAccount) {
      service().admin("POST", "/expire-tokens", {{"user_id", firstUser}});
    }
    signInByEmail(QStringLiteral("next%1@example.com").arg(accounts));
    runTask(std::move(lateRefresh));

    EXPECT_FALSE(controller_->needsLogin());
    EXPECT_FALSE(controller_->session()->needsLogin());
    EXPECT_FALSE(
        json::parse(
            secure_->values().value(secureStorageKey(storeKeys::accountSession)).toStdString())
            .value("needsLogin", false));
    EXPECT_FALSE(controller_->networkMessage());
    EXPECT_FALSE(controller_->routesMessage());
    EXPECT_FALSE(controller_->refreshingRoutes());
    EXPECT_TRUE(controller_->officialSubscription()) << "the new account's refresh was swallowed";
  }
}

TEST_F(ControllerTest, ALateAccountDetailsFailureForAnEarlierAccountIsDropped) {
  start();
  // An old token without a user id: the reload asks for the account's details.
  const QString oldToken = controller_->session()->token();
  // A session taken over from the old token has no user id, and that gap is what makes the reload
  // ask for the details.
  restart([&](testing::MemoryLocalStore& stores) {
    stores.secure->clear();
    stores.preferences->setText(storeKeys::legacyToken, oldToken);
  });
  runTask(controller_->init());
  service().set(
      {{"failures", json::array({{{"prefix", service().url(kApi).toString().toStdString() +
                                                 "/jiasu/getUserInfo"},
                                  {"delay", 1.5},
                                  {"status", 500},
                                  {"times", 1}}})}});
  auto reloading = controller_->reloadAppRoutes();
  // Signs in while the details request is waiting for its delayed 500. The failure then belongs to
  // a session that is gone and must not reach the banner.
  signInByEmail(QStringLiteral("details@example.com"));
  runTask(std::move(reloading));
  EXPECT_FALSE(controller_->error()) << controller_->errorText().toStdString();
  EXPECT_EQ(controller_->session()->email(), QStringLiteral("details@example.com"));
}

TEST_F(ControllerTest, ADeviceSignInThatEndsAfterAnEmailSignInBeganIsDropped) {
  const QString email = QStringLiteral("first@example.com");
  service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", "Passw0rd!"}});
  runTask(controller_->init());
  holdNextRequest(QStringLiteral("fastlogin"));
  auto reloading = controller_->reloadAppRoutes();
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  // The device sign-in is still held, so the e-mail account is the first one the controller gets.
  // Once released, the device answer must change neither the session in memory nor the stored one,
  // both of which are checked below.
  runTask(controller_->login(email, QStringLiteral("Passw0rd!")));
  releaseHeld();
  runTask(std::move(reloading));
  ASSERT_TRUE(controller_->session());
  EXPECT_EQ(controller_->session()->email(), email);
  EXPECT_EQ(json::parse(
                secure_->values().value(secureStorageKey(storeKeys::accountSession)).toStdString())
                .value("email", ""),
            email.toStdString());
  EXPECT_FALSE(controller_->networkMessage());
  EXPECT_TRUE(controller_->officialSubscription());
}

// An e-mail sign-in that lands while the reload waits on the encrypted store keeps its session,
// in memory and in the store, over the one the reload was writing or reading.
TEST_F(ControllerTest, AnEmailSignInDuringTheReloadsSessionStoreStepWins) {
  struct Case {
    const char* name;
    // Brings the controller to the reload's step to hold and holds it.
    std::function<void()> prepare;
  };
  const QString sessionKey = secureStorageKey(storeKeys::accountSession);
  const Case cases[] = {
      {"the device session being written",
       [&] {
         // With nothing stored, the reload signs in a device account and writes its session. That
         // write is the step being held.
         runTask(controller_->init());
         secure_->holdNextWrite(sessionKey);
       }},
      {"the stored session being read again",
       [&] {
         start();
         // The failed read during `init` leaves the session unread, so the reload has to read it
         // again. That second read is the step being held.
         restart([](testing::MemoryLocalStore& stores) { stores.secure->failReads(1); });
         EXPECT_EQ(failureOf(controller_->init()).kind, "state");
         secure_->holdNextRead(sessionKey);
       }},
  };
  int accounts = 0;
  for (const Case& scene : cases) {
    SCOPED_TRACE(scene.name);
    service().reset();
    machine_ = QStringLiteral("store-step-machine-%1").arg(++accounts);
    stores_ = testing::MemoryLocalStore();
    secure_ = stores_.secure;
    preferences_ = stores_.preferences;
    makeController();
    // Comes after the new controller is made, and may replace it together with the stores: the
    // second case calls `restart`. Everything below therefore goes through the members and keeps
    // no pointer from before.
    scene.prepare();

    auto reloading = controller_->reloadAppRoutes();
    ASSERT_TRUE(testing::waitFor([&] { return secure_->holding(); }, 10s)) << "nothing was held";
    const QString email = QStringLiteral("during-store%1@example.com").arg(accounts);
    // The whole sign-in, its own write included, runs while the reload's store step is still
    // waiting. If that step simply carried on after its release, it would put the older session
    // back.
    signInByEmail(email);
    secure_->releaseHeld();
    runTask(std::move(reloading));

    ASSERT_TRUE(controller_->session());
    EXPECT_EQ(controller_->session()->email(), email);
    EXPECT_EQ(json::parse(secure_->values().value(sessionKey).toStdString()).value("email", ""),
              email.toStdString());
    EXPECT_FALSE(controller_->error()) << controller_->errorText().toStdString();
    EXPECT_TRUE(controller_->officialSubscription());
  }
}

// A sync of the account's details still running for an earlier session does not stand in for
// the current session's own.
TEST_F(ControllerTest, AnAccountSyncForAnEarlierSessionDoesNotSwallowTheNextOne) {
  start();
  const QString oldToken = controller_->session()->token();
  restart([&](testing::MemoryLocalStore& stores) {
    stores.secure->clear();
    stores.preferences->setText(storeKeys::legacyToken, oldToken);
  });
  runTask(controller_->init());
  holdNextRequest(QStringLiteral("getUserInfo"));
  auto reloading = controller_->reloadAppRoutes();
  ASSERT_TRUE(testing::waitFor([&] { return http_.holding > 0; }, 10s));
  signInByEmail(QStringLiteral("synced@example.com"));

  // The held request of the earlier session may still reach the service later. It is not counted,
  // because the check comes before the release.
  service().clearRequests();
  runTask(controller_->syncAccountInfo());
  EXPECT_EQ(apiCalls("getUserInfo"), 1) << "the new session's sync was swallowed";
  // The older sync is still waiting here. The flag speaks for the current session, so it is
  // already off.
  EXPECT_FALSE(controller_->syncingAccount());

  releaseHeld();
  runTask(std::move(reloading));
  EXPECT_FALSE(controller_->syncingAccount());
  EXPECT_FALSE(controller_->error()) << controller_->errorText().toStdString();
  EXPECT_EQ(controller_->session()->email(), QStringLiteral("synced@example.com"));
}

TEST_F(ControllerTest, ExpiredLoginOnARouteRefreshAsksForSignIn) {
  start();
  service().admin("POST", "/expire-tokens", json::object());
  runTask(controller_->refreshSubscription(true));
  EXPECT_TRUE(controller_->needsLogin());
  EXPECT_TRUE(controller_->session()->needsLogin());
  EXPECT_TRUE(controller_->routesMessageText().startsWith(QStringLiteral("线路更新失败：")));
  EXPECT_FALSE(controller_->connectionReady());
  const auto stored = json::parse(
      secure_->values().value(secureStorageKey(storeKeys::accountSession)).toStdString());
  // The mark is stored as well, so the next start knows that the session needs a login without
  // asking the service.
  EXPECT_EQ(stored["needsLogin"], true);
}

TEST_F(ControllerTest, SigningOutWhileConnectedEndsConnectedWithANewDeviceAccount) {
  start();
  connect();
  const QString firstUser = *controller_->session()->userId();
  machine_ = QStringLiteral(
      "another-machine");  // the service hands a fresh device account to a new identity
  tunnel_->calls.clear();
  runTask(controller_->logout());
  EXPECT_EQ(tunnel_->calls.count("clearSavedConfiguration"), 1);
  // The tunnel goes down before the account is given up, and the saved configuration is cleared
  // along with it. Being connected at the end means a second connection was made for the new
  // device account, recognisable by its empty e-mail address.
  EXPECT_EQ(tunnel_->calls.first(), QStringLiteral("disconnect"));
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  ASSERT_TRUE(controller_->session());
  EXPECT_TRUE(controller_->session()->email().isEmpty());
  EXPECT_FALSE(controller_->switchingAccount());
}

TEST_F(ControllerTest, LinkSubscriptionImportSwitchAndRemove) {
  start();
  // Stored but not used while the official source is active.
  runTask(controller_->importLinkSubscription(linkAddress(), false));
  ASSERT_TRUE(controller_->linkSubscription());
  EXPECT_FALSE(controller_->linkEnabled());
  // Still the one official node of the direction: importing stores the link's nodes but does not
  // use them.
  EXPECT_EQ(controller_->nodes().size(), 1);
  const auto stored = json::parse(
      secure_->values().value(secureStorageKey(storeKeys::linkSubscription)).toStdString());
  EXPECT_EQ(stored["enabled"], false);

  // Switching to it while connected: stop, all automatic, reconnect without a quota check.
  connect();
  const int probes = probes_;
  runTask(controller_->measureNodes());
  EXPECT_EQ(probes_, probes) << "measured while connected";
  const int quotaCalls = apiCalls("quota");
  tunnel_->calls.clear();
  runTask(controller_->useLinkSubscription(true));
  EXPECT_TRUE(controller_->linkEnabled());
  EXPECT_EQ(tunnel_->calls.first(), QStringLiteral("disconnect"));
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  // The quota belongs to the official source, so a connection over the link's nodes starts without
  // asking for it. Removing the link below brings the check back, one call more.
  EXPECT_EQ(apiCalls("quota"), quotaCalls);
  EXPECT_EQ(profile()["nodes"].size(), 3u);
  EXPECT_EQ(controller_->selections().value(Direction::out), QStringLiteral("auto"));

  // Removing it goes back to the official source first, with a quota check.
  runTask(controller_->removeLinkSubscription());
  EXPECT_FALSE(controller_->linkEnabled());
  EXPECT_FALSE(controller_->linkSubscription());
  EXPECT_EQ(apiCalls("quota"), quotaCalls + 1);
  EXPECT_EQ(profile()["nodes"].size(), 1u);
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  EXPECT_EQ(failureOf(controller_->useLinkSubscription(true)),
            testing::stateFailure("请先导入订阅链接"));
}

TEST_F(ControllerTest, SpeedTestsAreRefusedWithoutTheTunnelAndKeptNewestFirst) {
  start();
  int testers = 0;
  int lastPort = -1;
  // Records each tester and the port it was given, and keeps the transfers small so the test stays
  // quick. A refused speed test must not get as far as this factory, which the count of 0 below
  // confirms.
  const auto factory = [&](int port) {
    ++testers;
    lastPort = port;
    SpeedTestPlan plan = SpeedTestPlan::builtIn();
    plan.origin = service().url(QStringLiteral("speed.tervane.test"));
    plan.latencySamples = 2;
    plan.downloadBytes = 200'000;
    plan.uploadBytes = 100'000;
    return std::make_shared<SpeedTester>(
        port, [](SpeedPhase, double) {}, plan);
  };
  EXPECT_EQ(failureOf(controller_->speedTest(factory, true)),
            testing::stateFailure("请先开启加速再测加速线路"));
  connect();
  // Port 0 means the tunnel has no proxy to offer. The tunnel is connected now, so the refusal has
  // another message than the one before.
  tunnel_->proxyPort = 0;
  EXPECT_EQ(failureOf(controller_->speedTest(factory, true)),
            testing::stateFailure("暂时取不到加速线路，请稍后再试"));
  EXPECT_EQ(testers, 0);

  const SpeedResult first = runTask(controller_->speedTest(factory, false));
  const SpeedResult second = runTask(controller_->speedTest(factory, false));
  // A test of the direct line is given port 0 even though the tunnel is connected.
  EXPECT_EQ(lastPort, 0);
  EXPECT_EQ(first.route, QStringLiteral("本地直连"));
  ASSERT_EQ(controller_->speedHistory().size(), 2);
  EXPECT_EQ(controller_->speedHistory().first(), second);
  const auto stored = json::parse(preferences_->text(storeKeys::speedHistory)->toStdString());
  ASSERT_EQ(stored.size(), 2u);
  // The newer result is at the front, so the first one is found at index 1. Reading it back gives
  // an equal value, so nothing is lost in saving.
  EXPECT_EQ(SpeedResult::fromJson(stored[1]), first);

  // A history that cannot be saved still shows the new result.
  preferences_->failWritesTo(storeKeys::speedHistory);
  EXPECT_EQ(failureOf(controller_->speedTest(factory, false)),
            testing::stateFailure("无法保存本地数据"));
  // The result is added in memory before it is saved. After the failed write the page has three
  // results while the store keeps its two.
  ASSERT_EQ(controller_->speedHistory().size(), 3);
  EXPECT_EQ(controller_->speedHistory().at(1), second);
  EXPECT_EQ(json::parse(preferences_->text(storeKeys::speedHistory)->toStdString()).size(), 2u);
}

TEST_F(ControllerTest, TheSpeedHistoryKeepsTheNewestTwenty) {
  start();
  QStringList stored;
  for (int day = 1; day <= 20; ++day) {
    // The speed equals the day, so every entry can be recognised by its "down". The day is padded
    // for the date: day 5 gives "2026-05-05".
    stored << QStringLiteral(R"({"down":%1,"up":1,"latency":20,"jitter":2,)"
                             R"("at":"2026-05-%2T10:00:00.000","route":"本地直连"})")
                  .arg(day)
                  .arg(day, 2, 10, QLatin1Char('0'));
  }
  std::reverse(stored.begin(), stored.end());  // newest first
  restart([&](testing::MemoryLocalStore& stores) {
    stores.preferences->setText(storeKeys::speedHistory,
                                QStringLiteral("[%1]").arg(stored.join(',')));
  });
  runTask(controller_->init());
  ASSERT_EQ(controller_->speedHistory().size(), 20);

  SpeedTestPlan plan = SpeedTestPlan::builtIn();
  plan.origin = service().url(QStringLiteral("speed.tervane.test"));
  plan.latencySamples = 1;
  plan.downloadBytes = 50'000;
  plan.uploadBytes = 50'000;
  const SpeedResult result = runTask(controller_->speedTest(
      [&](int port) {
        return std::make_shared<SpeedTester>(
            port, [](SpeedPhase, double) {}, plan);
      },
      false));
  ASSERT_EQ(controller_->speedHistory().size(), 20);
  EXPECT_EQ(controller_->speedHistory().first(), result);
  // The list ran from 20 down to 1. The new result makes 21, the entry with "down" 1 falls off the
  // end, and the last one left has 2. The stored list must be cut in the same way.
  EXPECT_EQ(controller_->speedHistory().last().down, 2) << "the oldest goes";
  const auto kept = json::parse(preferences_->text(storeKeys::speedHistory)->toStdString());
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.back()["down"], 2);
}

TEST_F(ControllerTest, BindingSyncingAndDeletingTheAccount) {
  start();
  const AccountSession device = *controller_->session();
  const QString email = QStringLiteral("bound@example.com");
  const QString password = QStringLiteral("Passw0rd!");
  // The form's code request, made beside the controller.
  testing::MemoryPreferenceStore preferences;
  ApiEndpointsSettings settings = ApiEndpointsSettings::builtIn();
  settings.defaultOrigin = service().url(kApi);
  settings.resolvers.clear();
  const ServiceClient client = makeServiceClient(
      std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct()), preferences, settings);
  const ApiIdentityProvider identity = []() -> QCoro::Task<QString> {
    co_return identityText(deviceIdCandidate(QStringLiteral("code-machine")),
                           QStringLiteral("测试电脑"), PackageInfo::builtIn());
  };
  AccountApi codes(client.api, service().url(kApi), identity);
  runTask(codes.sendVerification(email, false));
  // The sandbox hands out the code that a real user would read in the mail.
  const QString code =
      QString::fromStdString(service().admin("GET", "/codes").at(email.toStdString()).at("code"));

  EXPECT_EQ(failureOf(controller_->bindAccount(email, password, QStringLiteral("000000"))).message,
            QStringLiteral("验证码错误或已过期"));
  EXPECT_TRUE(controller_->session()->email().isEmpty());
  runTask(controller_->bindAccount(email, password, code));
  EXPECT_EQ(controller_->session()->email(), email);
  // Binding adds an e-mail address to the device account and does not create another: the user id
  // stays what it was.
  EXPECT_EQ(controller_->session()->userId(), device.userId());
  EXPECT_EQ(json::parse(
                secure_->values().value(secureStorageKey(storeKeys::accountSession)).toStdString())
                .value("email", ""),
            email.toStdString());

  // A stored session that lacks the account's details gets them from the service.
  restart([](testing::MemoryLocalStore& stores) {
    const QString key = secureStorageKey(storeKeys::accountSession);
    json stored = json::parse(stores.secure->values().value(key).toStdString());
    stored["email"] = "";
    // Written as JSON null, which must load as a session without a user id and not as a failure.
    stored["userId"] = nullptr;
    stores.secure->values()[key] = QString::fromStdString(stored.dump());
  });
  runTask(controller_->init());
  ASSERT_FALSE(controller_->session()->userId());
  runTask(controller_->syncAccountInfo());
  EXPECT_EQ(controller_->session()->email(), email);
  EXPECT_EQ(controller_->session()->userId(), device.userId());
  EXPECT_EQ(json::parse(
                secure_->values().value(secureStorageKey(storeKeys::accountSession)).toStdString())
                .value("userId", ""),
            device.userId()->toStdString());

  // Deleting needs the password; afterwards the app goes on with a new device account.
  runTask(controller_->reloadAppRoutes());
  EXPECT_EQ(failureOf(controller_->deleteAccount(QStringLiteral("wrong"))).message,
            QStringLiteral("密码错误"));
  EXPECT_EQ(controller_->session()->email(), email);
  runTask(controller_->deleteAccount(password));
  ASSERT_TRUE(controller_->session());
  EXPECT_TRUE(controller_->session()->email().isEmpty());
  // The identity is the same as before, but the old account no longer exists, so the service has
  // to hand out a new one. The login that follows fails for the same reason.
  EXPECT_NE(controller_->session()->userId(), device.userId());
  EXPECT_FALSE(controller_->switchingAccount());
  EXPECT_EQ(failureOf(controller_->login(email, password)).kind, "api");
}

TEST_F(ControllerTest, SettingsAreSavedOnlyWhenTheyChange) {
  runTask(controller_->init());
  // The system locale is set to en_US for these tests, so a first start that is not in English
  // shows that the default does not follow the system.
  EXPECT_FALSE(controller_->isEnglish());
  controller_->setLanguage(AppLanguage::system);
  EXPECT_TRUE(controller_->isEnglish()) << "the system speaks English here";
  EXPECT_EQ(preferences_->text(storeKeys::language), QStringLiteral("system"));

  preferences_->failWrites();
  EXPECT_EQ(failureMessageOf<StateFailure>([&] { controller_->setThemeMode(ThemeChoice::dark); }),
            QStringLiteral("无法保存主题设置"));
  // The choice takes effect only if it was saved, so after the failed write the theme is still
  // light. That also makes the call below a request for the current value: writes still fail, so
  // any attempt to save would throw here.
  EXPECT_EQ(controller_->themeMode(), ThemeChoice::light);
  controller_->setThemeMode(ThemeChoice::light);  // unchanged: nothing written, no failure
}

}  // namespace
}  // namespace tervane::app
