// The tray channel and the app's side of it: a recording runner on the other end of a private
// channel, and the real controller over a tunnel and stores in memory (nothing reaches the
// network: no resolvers, no latency probes).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>

#include "bridges/tray_channel/method_channel.h"
#include "controller/accelerator_controller.h"
#include "controller/macos_tray_bridge.h"
#include "core/async/wakeup.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "sources/link_subscription/link_subscription.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/run_task.h"

// GoogleTest finds this overload through the namespace of QString, which is the global one, so it
// has to stay outside tervane::app. Without it a failed comparison prints the string as a list of
// characters.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tervane::app {
namespace {

using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::statusOf;

// Two nodes whose names differ only in the number, so a label shows which one is in use.
const QString kClash = QStringLiteral(
    "proxies:\n"
    "  - {name: 日本 01, type: trojan, server: t.example, port: 443, password: p}\n"
    "  - {name: 日本 02, type: trojan, server: u.example, port: 443, password: p}\n");

// Builds the full map an updateState call is expected to carry. Maps are compared whole, so an
// extra or missing key in the bridge's message fails the test as well.
QVariantMap trayState(const char* state, const QString& node, bool canConnect,
                      const char* language) {
  return {{QStringLiteral("state"), QString::fromLatin1(state)},
          {QStringLiteral("nodeName"), node},
          {QStringLiteral("canConnect"), canConnect},
          {QStringLiteral("language"), QString::fromLatin1(language)}};
}

// ---- The channel ----

QCoro::Task<QVariant> answer(QVariant value) {
  // The value is a by-value parameter, so it lives in the coroutine frame and does not depend on
  // the lambda that called this.
  co_return value;
}

// Fixes how a handler's outcome turns into a reply. A returned value is a success, a
// MethodCallFailure keeps its own code and message, another failure gets the code "error" with its
// message, and a MissingMethodFailure reads as not implemented, like having no handler at all.
TEST(MethodChannel, RepliesCarryTheHandlersOutcome) {
  struct Case {
    const char* name;
    MethodChannel::Handler handler;
    MethodReply reply;
  };
  const Case cases[] = {
      {"no handler", {}, MethodReply::notImplemented()},
      {"value", [](MethodCall call) { return answer(call.argument); },
       MethodReply::success(QVariantMap{{QStringLiteral("k"), 1}})},
      {"error",
       [](MethodCall) -> QCoro::Task<QVariant> {
         throw MethodCallFailure(QStringLiteral("busy"), QStringLiteral("try later"));
         // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
         // task and surfaces where the task is awaited, not at the call of the handler.
         co_return {};
       },
       MethodReply::error(QStringLiteral("busy"), QStringLiteral("try later"))},
      {"other failure",
       [](MethodCall) -> QCoro::Task<QVariant> {
         throw StateFailure(QStringLiteral("请先断开连接"));
         co_return {};
       },
       MethodReply::error(QStringLiteral("error"), QStringLiteral("请先断开连接"))},
      {"missing method",
       [](MethodCall call) -> QCoro::Task<QVariant> {
         throw MissingMethodFailure(QStringLiteral("no ") + call.method);
         co_return {};
       },
       MethodReply::notImplemented(QStringLiteral("no ping"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MethodChannel channel(kTrayChannelName);
    // An empty handler, as in the first case, leaves the side without one.
    channel.setHandler(ChannelSide::runner, c.handler);
    const MethodReply reply = runTask(channel.call(ChannelSide::app, QStringLiteral("ping"),
                                                   QVariantMap{{QStringLiteral("k"), 1}}));
    EXPECT_EQ(reply.kind, c.reply.kind);
    EXPECT_EQ(reply.value, c.reply.value);
    EXPECT_EQ(reply.code, c.reply.code);
    EXPECT_EQ(reply.message, c.reply.message);
  }
}

// The side given to call() is the caller's, so the handler that runs is the one registered for the
// opposite side.
TEST(MethodChannel, EachSideReachesOnlyTheOther) {
  MethodChannel channel(kTrayChannelName);
  QStringList seen;
  channel.setHandler(ChannelSide::app, [&seen](MethodCall call) {
    seen << QStringLiteral("app:") + call.method;
    return answer(QStringLiteral("from app"));
  });
  channel.setHandler(ChannelSide::runner, [&seen](MethodCall call) {
    seen << QStringLiteral("runner:") + call.method;
    return answer(QStringLiteral("from runner"));
  });
  EXPECT_EQ(runTask(channel.call(ChannelSide::app, QStringLiteral("updateState"))).value,
            QStringLiteral("from runner"));
  EXPECT_EQ(runTask(channel.call(ChannelSide::runner, QStringLiteral("prepareQuit"))).value,
            QStringLiteral("from app"));
  EXPECT_EQ(seen,
            (QStringList{QStringLiteral("runner:updateState"), QStringLiteral("app:prepareQuit")}));
}

TEST(MethodChannel, HandlerRunsFromTheEventLoopAndIsLookedUpThen) {
  MethodChannel channel(kTrayChannelName);
  bool ran = false;
  channel.setHandler(ChannelSide::runner, [&ran](MethodCall) {
    ran = true;
    return answer(true);
  });
  auto calling = channel.call(ChannelSide::app, QStringLiteral("showWindow"));
  // call() only queues the delivery. A handler running inside it could re-enter the caller before
  // call() had returned.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runTask(std::move(calling)).isSuccess());
  EXPECT_TRUE(ran);

  // Removed after the call but before its delivery.
  ran = false;
  auto late = channel.call(ChannelSide::app, QStringLiteral("showWindow"));
  // The handler is looked up at delivery and not when the call is made, so the queued call finds
  // none and its reply is not implemented.
  channel.setHandler(ChannelSide::runner, {});
  EXPECT_EQ(runTask(std::move(late)).kind, MethodReply::Kind::notImplemented);
  EXPECT_FALSE(ran);
}

TEST(MethodChannel, ACallOutlivesItsChannel) {
  auto channel = std::make_shared<MethodChannel>(kTrayChannelName);
  channel->setHandler(ChannelSide::runner, [](MethodCall) { return answer(true); });
  auto calling = channel->call(ChannelSide::app, QStringLiteral("updateState"));
  // Drops the last reference while the call is still queued. The call must then end with a reply;
  // it may neither hang nor touch the destroyed channel.
  channel.reset();
  EXPECT_EQ(runTask(std::move(calling)).kind, MethodReply::Kind::notImplemented);

  // A handler that destroys the channel while answering still gets its reply through.
  channel = std::make_shared<MethodChannel>(kTrayChannelName);
  channel->setHandler(ChannelSide::runner, [&channel](MethodCall) -> QCoro::Task<QVariant> {
    // The stored lambda may be gone once the channel is destroyed, so nothing after this line uses
    // a capture.
    channel.reset();
    // The pause suspends the handler after the channel has gone, so the reply has to come through
    // in a later turn of the event loop.
    auto pause = sleepFor(std::chrono::milliseconds(1));
    co_await std::move(pause);
    co_return QVariant(true);
  });
  auto releasing = channel->call(ChannelSide::app, QStringLiteral("updateState"));
  EXPECT_EQ(runTask(std::move(releasing)).value, QVariant(true));
  // Confirms that the handler really dropped the channel, since otherwise the check above would
  // prove nothing.
  EXPECT_FALSE(channel);
}

// As long as one holder keeps the channel, asking for the same name gives the same object, which
// lets two sides meet without passing a pointer around. Another name gives another channel.
TEST(MethodChannel, NamedChannelsAreSharedWhileHeld) {
  const auto tray = MethodChannel::named(kTrayChannelName);
  EXPECT_EQ(MethodChannel::named(kTrayChannelName), tray);
  EXPECT_NE(MethodChannel::named(QStringLiteral("net.zandrivo.tervane/other")), tray);
  EXPECT_EQ(tray->name(), kTrayChannelName);
}

// ---- The bridge ----

struct RunnerCall {
  QString method;
  QVariant argument;
};

// Records the attempt before failing, so a test can tell a disconnect that failed from one that
// was never tried.
class FailingDisconnectTunnel : public MemoryTunnelBridge {
 public:
  QCoro::Task<void> disconnect() override {
    calls << QStringLiteral("disconnect");
    throw StateFailure(QStringLiteral("断开失败"));
    co_return;
  }
};

// Puts the real controller and bridge at the app end of a private channel and a recording handler
// at the runner end. A test calls makeController first, then attaches the bridge itself, acts, and
// calls drain() before it looks at the recorded calls.
class TrayBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_->setHandler(ChannelSide::runner, [this](MethodCall call) -> QCoro::Task<QVariant> {
      // Answered before the recording step, so the helper call never shows up among the calls a
      // test counts.
      if (call.method == QStringLiteral("drain")) co_return QVariant(true);
      // Recorded before the refusal below, so a refused call still counts as having been sent.
      calls_.push_back({call.method, call.argument});
      if (call.method == failingMethod_) {
        throw MethodCallFailure(QStringLiteral("failed"), QStringLiteral("refused"));
      }
      co_return QVariant(true);
    });
  }

  void TearDown() override {
    // The bridge was built on a reference to the controller, so it has to go first.
    bridge_.reset();
    controller_.reset();
  }

  // `linkNodes`: an enabled link subscription with two nodes is stored.
  void makeController(bool linkNodes, std::unique_ptr<MemoryTunnelBridge> tunnel = nullptr) {
    if (!tunnel) tunnel = std::make_unique<MemoryTunnelBridge>();
    // Taken before the tunnel is moved into the controller. The pointer is good only until
    // controller_ is reset.
    tunnel_ = tunnel.get();
    if (linkNodes) {
      const LinkSubscription link(QDateTime::currentDateTime(), kClash,
                                  QStringLiteral("https://sub.example/clash"));
      const nlohmann::json record{{"subscription", link.toJson()}, {"enabled", true}};
      // The record has to be stored before the store is moved into the controller below. That move
      // also means a second makeController in one test needs a fresh stores_ first.
      runTask(stores_.store->putSecret(storeKeys::linkSubscription,
                                       QString::fromStdString(record.dump())));
    }
    ControllerOptions options;
    options.service.resolvers.clear();
    options.latencyProbe = [](QString, int) -> QCoro::Task<std::optional<int>> {
      co_return std::nullopt;
    };
    // A fixed locale makes the language "zh" in the expected maps, whatever the machine is set to.
    options.systemLocale = [] { return QStringLiteral("zh_CN"); };
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
    // Initialisation runs to its end before the bridge exists, so the first state sent already
    // reflects the stored subscription and the tunnel's status.
    runTask(controller_->init());
    bridge_ = std::make_unique<MacosTrayBridge>(*controller_, channel_);
  }

  // Lets every call already on its way reach the runner.
  void drain() { runTask(channel_->call(ChannelSide::app, QStringLiteral("drain"))); }

  QStringList methods() const {
    QStringList names;
    for (const auto& call : calls_) names << call.method;
    return names;
  }

  // The arguments of the updateState calls in sending order, including those the runner refused.
  QList<QVariantMap> updates() const {
    QList<QVariantMap> maps;
    for (const auto& call : calls_) {
      if (call.method == QStringLiteral("updateState")) maps << call.argument.toMap();
    }
    return maps;
  }

  // Plays a click in the tray: the call leaves from the runner side and is answered by whatever
  // handler the bridge has set for the app side.
  MethodReply fromRunner(const QString& method) {
    return runTask(channel_->call(ChannelSide::runner, method));
  }

  std::shared_ptr<MethodChannel> channel_ = std::make_shared<MethodChannel>(kTrayChannelName);
  std::vector<RunnerCall> calls_;
  QString failingMethod_;
  testing::MemoryLocalStore stores_;
  // Not owned here; the controller holds the tunnel.
  MemoryTunnelBridge* tunnel_ = nullptr;
  std::unique_ptr<AcceleratorController> controller_;
  // Declared after the controller, so it is destroyed before it even without TearDown.
  std::unique_ptr<MacosTrayBridge> bridge_;
};

// What the runner has received after each step: how many states, and the last one. A state the
// runner refused counts as sent: it is not sent again until the state changes.
TEST_F(TrayBridgeTest, SendsTheStateOnAttachAndThenOnlyWhenItChanges) {
  const QVariantMap chinese = trayState("disconnected", {}, true, "zh");
  const QVariantMap english = trayState("disconnected", {}, true, "en");
  struct Step {
    const char* name;
    std::function<void()> act;
    int sent;
    QVariantMap last;
  };
  const Step steps[] = {
      {"attached twice",
       [&] {
         bridge_->attach();
         bridge_->attach();
       },
       1, chinese},
      // Neither state, label, readiness nor language changes.
      {"another theme", [&] { controller_->setThemeMode(ThemeChoice::dark); }, 1, chinese},
      {"another language", [&] { controller_->setLanguage(AppLanguage::en); }, 2, english},
      {"detached, the language back",
       [&] {
         bridge_->detach();
         EXPECT_FALSE(channel_->hasHandler(ChannelSide::app));
         controller_->setLanguage(AppLanguage::zh);
       },
       2, english},
      // Attached again, it resends only what differs from the last state sent.
      {"attached again", [&] { bridge_->attach(); }, 3, chinese},
  };
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the runner refuses every state" : "the runner takes every state");
    bridge_.reset();
    controller_.reset();
    calls_.clear();
    stores_ = testing::MemoryLocalStore();
    failingMethod_ = refused ? QStringLiteral("updateState") : QString();
    makeController(true);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.act();
      drain();
      ASSERT_EQ(updates().size(), step.sent);
      EXPECT_EQ(updates().last(), step.last);
    }
  }
  bridge_->detach();
  EXPECT_EQ(fromRunner(QStringLiteral("toggleConnection")).kind, MethodReply::Kind::notImplemented);
}

// Attaching while disabled has no effect: no handler is set and nothing is sent, not even the
// first state.
TEST_F(TrayBridgeTest, DisabledBridgeDoesNotAttach) {
  makeController(true);
  bridge_->setEnabled(false);
  bridge_->attach();
  drain();
  EXPECT_FALSE(bridge_->attached());
  EXPECT_FALSE(channel_->hasHandler(ChannelSide::app));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(TrayBridgeTest, ToggleFromTheTrayConnectsAndReportsTheNode) {
  makeController(true);
  // The second node is chosen, so the label 日本 02 proves that the selection is used and not simply
  // the first entry.
  const ProxyNode second = controller_->nodes().at(1);
  runTask(controller_->select(second.id(), second.direction()));
  bridge_->attach();

  const MethodReply reply = fromRunner(QStringLiteral("toggleConnection"));
  EXPECT_TRUE(reply.isSuccess());
  EXPECT_EQ(reply.value, QVariant(true));
  drain();
  EXPECT_TRUE(tunnel_->calls.contains(QStringLiteral("connect")));
  EXPECT_EQ(updates().last(), trayState("connected", QStringLiteral("日本 02"), true, "zh"));
  // The window is asked for only when a connect fails, as the failing test below shows.
  EXPECT_FALSE(methods().contains(QStringLiteral("showWindow")));

  // While connected the toggle stays possible even when a connect would not be.
  runTask(
      controller_->applyStatus(QVariantMap{{QStringLiteral("state"), QStringLiteral("connected")},
                                           {QStringLiteral("available"), false}}));
  // A new connect is ruled out by the missing availability, yet canConnect stays true. Otherwise
  // the tray would block the very click that disconnects.
  EXPECT_FALSE(controller_->connectionReady());
  EXPECT_EQ(bridge_->stateMap().value(QStringLiteral("canConnect")), QVariant(true));

  // The same method now disconnects, because the controller's state is connected.
  EXPECT_TRUE(fromRunner(QStringLiteral("toggleConnection")).isSuccess());
  drain();
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_EQ(updates().last().value(QStringLiteral("state")), QStringLiteral("disconnected"));
  EXPECT_EQ(updates().last().value(QStringLiteral("nodeName")), QString());
}

TEST_F(TrayBridgeTest, FailingConnectFromTheTrayShowsTheWindow) {
  makeController(true);
  tunnel_->connectFailure = QStringLiteral("无法启动加速引擎");
  // The runner refusing to show the window changes nothing for the reply.
  failingMethod_ = QStringLiteral("showWindow");
  bridge_->attach();

  const MethodReply reply = fromRunner(QStringLiteral("toggleConnection"));
  // The reply says that the toggle was handled, not that it connected. The failure itself is left
  // in the controller's error.
  EXPECT_EQ(reply.value, QVariant(true));
  EXPECT_TRUE(controller_->error());
  EXPECT_TRUE(methods().contains(QStringLiteral("showWindow")));
}

TEST_F(TrayBridgeTest, LabelOnlyWhileConnectedFromTheNodeOrElseTheActiveRecord) {
  struct Case {
    const char* name;
    const char* state;
    // Without a value the record is not written at all, which differs from a record that lacks a
    // name.
    std::optional<const char*> active;  // the stored active-connection record
    QString label;
  };
  // The label comes from the stored record only while connected. A numeric name 7 is shown as "7",
  // a null or missing name gives an empty label, and only a missing record gives 自动选择.
  const Case cases[] = {
      {"disconnected", "disconnected", R"({"id":"x","name":"东京"})", {}},
      {"connected, text name", "connected", R"({"id":"x","name":"东京"})", QStringLiteral("东京")},
      {"connected, number name", "connected", R"({"id":"x","name":7})", QStringLiteral("7")},
      {"connected, null name", "connected", R"({"id":"x","name":null})", {}},
      {"connected, no name", "connected", R"({"id":"x"})", {}},
      {"connected, no record", "connected", std::nullopt, QStringLiteral("自动选择")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.reset();
    controller_.reset();
    // The previous round moved the store into its controller, so each case starts with new stores.
    stores_ = testing::MemoryLocalStore();
    if (c.active) {
      ASSERT_TRUE(stores_.preferences->setText(storeKeys::active, QString::fromUtf8(*c.active)));
    }
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    // Set before makeController, because the controller takes its starting state from the tunnel
    // during init.
    tunnel->current = statusOf(QString::fromLatin1(c.state));
    makeController(false, std::move(tunnel));
    EXPECT_EQ(bridge_->_nodeLabel(), c.label);
  }
}

// The status arrives from outside, without a connect through the controller, so there is neither a
// node nor a record to name. canConnect is still true with no nodes stored, since a connected
// tunnel can be disconnected.
TEST_F(TrayBridgeTest, AutomaticChoiceWithNoNodeKnownSendsTheActiveConnectionsName) {
  makeController(false);
  bridge_->attach();
  runTask(controller_->applyStatus(statusOf(QStringLiteral("connected"))));
  drain();
  EXPECT_EQ(updates().last(), trayState("connected", QStringLiteral("自动选择"), true, "zh"));
}

TEST_F(TrayBridgeTest, PrepareQuitDisconnectsOnlyAConnectedOrConnectingTunnel) {
  struct Case {
    const char* state;
    bool failingDisconnect;
    bool disconnects;
  };
  // Only connecting and connected lead to a disconnect. In the last row the disconnect throws, and
  // the reply must still be true so that a failing tunnel cannot hold up quitting.
  const Case cases[] = {
      {"disconnected", false, false}, {"failed", false, false},   {"disconnecting", false, false},
      {"connecting", false, true},    {"connected", false, true}, {"connected", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.failingDisconnect ? " failing" : ""));
    bridge_.reset();
    controller_.reset();
    stores_ = testing::MemoryLocalStore();
    std::unique_ptr<MemoryTunnelBridge> tunnel = c.failingDisconnect
                                                     ? std::make_unique<FailingDisconnectTunnel>()
                                                     : std::make_unique<MemoryTunnelBridge>();
    tunnel->current = statusOf(QString::fromLatin1(c.state));
    makeController(false, std::move(tunnel));
    bridge_->attach();
    // Clears what starting up and attaching have recorded, so that only calls made by prepareQuit
    // are checked.
    tunnel_->calls.clear();

    const MethodReply reply = fromRunner(QStringLiteral("prepareQuit"));
    EXPECT_EQ(reply.value, QVariant(true));
    EXPECT_EQ(tunnel_->calls.contains(QStringLiteral("disconnect")), c.disconnects)
        << tunnel_->calls.join(u',').toStdString();
  }
}

TEST_F(TrayBridgeTest, OtherMethodsAreNotImplemented) {
  makeController(false);
  bridge_->attach();
  const MethodReply reply = fromRunner(QStringLiteral("minimizeToTray"));
  EXPECT_EQ(reply.kind, MethodReply::Kind::notImplemented);
  // The message shows that the bridge's handler ran and refused the name. The kind alone would
  // look the same with no handler set.
  EXPECT_EQ(reply.message, QStringLiteral("Unsupported tray method: minimizeToTray"));
}

}  // namespace
}  // namespace tervane::app
