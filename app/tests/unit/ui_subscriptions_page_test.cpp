// The subscriptions page's model over a controller whose HTTP client is scripted: what an action's
// failure shows, what a success does to the address field, and when the page is locked.
#include <gtest/gtest.h>

#include <QUrl>
#include <functional>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/failures.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "support/scripted_http_client.h"
#include "ui/view_models/subscriptions_page_view_model.h"

namespace tervane::app {
namespace {

using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::ScriptedHttpClient;
using testing::statusOf;
using testing::waitFor;

const QString kStoredAddress = QStringLiteral("https://sub.example.test/clash");
// Shared by the rows for failures of form: unsupported proxies, a file that is not a Clash
// configuration, broken YAML and an address without HTTPS all read the same to the user.
const QString kFormatText =
    QStringLiteral("请使用有效的 HTTPS 链接，订阅内容需为 Clash 格式并包含支持的线路。");

// Builds a small Clash file with nodes named N1, N2 and so on. The count shows up in the page's
// subtitle, and the names serve as keys of the measured latencies: 12 nodes end with N12.
QByteArray subscriptionOf(int nodes) {
  QByteArray text = "proxies:\n";
  for (int i = 1; i <= nodes; ++i) {
    text += "  - {name: N" + QByteArray::number(i) +
            ", type: ss, server: n.test, port: 1, cipher: c, password: p}\n";
  }
  return text;
}

// A test first fills the store and scripts the HTTP answers, then calls start(), which moves the
// store into the controller.
class SubscriptionsPageTest : public ::testing::Test {
 protected:
  // The page refers to the controller and so goes first. Then an action that is still running gets
  // time to finish. The controller may be null here, since the tests that loop over several cases
  // release it themselves.
  ~SubscriptionsPageTest() override {
    page_.reset();
    waitFor(
        [this] { return !controller_ || (!controller_->busy() && !controller_->importingLink()); });
  }

  // A link subscription with three nodes is stored, used or not.
  void storeLink(bool enabled) {
    stores_.storeLinkSubscription(QString::fromUtf8(subscriptionOf(3)), enabled, kStoredAddress);
  }

  void start() {
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    tunnel_ = tunnel.get();
    tunnel_->proxyPort = 18080;  // while the link source is used, the API goes through the tunnel
    ControllerOptions options = testing::offlineControllerOptions();
    // Answers 50 for every node without touching the network, so a latency of 50 in a test proves
    // that the node was measured through this probe.
    options.latencyProbe = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return 50; };
    // Whatever proxy is chosen, the controller gets the same client, so one list holds all the
    // requests. The pointer is copied here: a new http_ has to be set before start() to have an
    // effect.
    options.httpClients = [client = http_](HttpProxyChoice) -> std::shared_ptr<HttpClient> {
      return client;
    };
    // A short poll keeps the tests that wait for the tunnel to change state fast.
    options.tunnelPoll = std::chrono::milliseconds(5);
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
    runTask(controller_->init());
    page_ = std::make_unique<SubscriptionsPageViewModel>(*controller_);
  }

  // Runs one of the page's actions to its end.
  void act(void (SubscriptionsPageViewModel::*action)()) {
    (page_.get()->*action)();
    // The action has to mark the page as working before it returns, otherwise this wait would end
    // at once. A time-out here leaves act() and not the calling test, whose own checks still run.
    ASSERT_TRUE(waitFor([this] { return !page_->working(); }));
  }

  testing::MemoryLocalStore stores_;
  std::shared_ptr<ScriptedHttpClient> http_ = std::make_shared<ScriptedHttpClient>();
  // Does not own the bridge: the controller does, so the pointer is valid until controller_ is
  // released.
  MemoryTunnelBridge* tunnel_ = nullptr;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<SubscriptionsPageViewModel> page_;
};

// Format failures, time-outs and an unreachable server read in the interface's language; the
// subscription server's own answer is shown as the core words it, in both.
TEST_F(SubscriptionsPageTest, AFailedImportSaysWhyInTheInterfacesLanguage) {
  struct Case {
    const char* name;
    QString address;
    // Left empty where no request is expected: an address without HTTPS is refused before anything
    // is sent.
    std::function<void(ScriptedHttpClient&)> script;
    QString shown;
    QString shownInEnglish;
  };
  // The body is copied into the returned function, because that function runs later, when the
  // case's own client exists.
  const auto answer = [](int status, QByteArray body) {
    return [status, body](ScriptedHttpClient& client) { client.answer(status, body); };
  };
  const QString formatInEnglish =
      QStringLiteral("Enter a valid HTTPS URL returning Clash YAML with supported nodes.");
  const Case cases[] = {
      {"only unsupported proxies", kStoredAddress,
       answer(200, "proxies:\n  - {name: V, type: vmess, server: s, port: 1, uuid: u}\n"),
       kFormatText, formatInEnglish},
      {"not a Clash configuration", kStoredAddress, answer(200, "hello: world\n"), kFormatText,
       formatInEnglish},
      {"not YAML", kStoredAddress, answer(200, "proxies: [\n"), kFormatText, formatInEnglish},
      {"not HTTPS",
       QStringLiteral("http://sub.example.test/clash"),
       {},
       kFormatText,
       formatInEnglish},
      {"an HTTP error", kStoredAddress, answer(404, {}),
       QStringLiteral("订阅获取失败（HTTP 404），请检查链接"),
       QStringLiteral("订阅获取失败（HTTP 404），请检查链接")},
      {"a time-out", kStoredAddress,
       [](ScriptedHttpClient& client) { client.fail(TimeoutFailure(QStringLiteral("请求超时"))); },
       userMessage(std::make_exception_ptr(TimeoutFailure(QStringLiteral("请求超时")))),
       QStringLiteral("Connection timed out, please retry later")},
      {"an unreachable server", kStoredAddress,
       [](ScriptedHttpClient& client) {
         client.fail(NetworkFailure(QStringLiteral("Host sub.example.test not found")));
       },
       userMessage(std::make_exception_ptr(
           NetworkFailure(QStringLiteral("Host sub.example.test not found")))),
       QStringLiteral("Can't reach the server, check your network and retry")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round moved its store into a controller. A new one gives each case an empty
    // start, so hasLink() below cannot be true from an earlier case.
    stores_ = {};
    http_ = std::make_shared<ScriptedHttpClient>();
    if (c.script) c.script(*http_);
    start();
    page_->setAddress(c.address);
    act(&SubscriptionsPageViewModel::importAddress);
    EXPECT_EQ(page_->errorText(), c.shown);
    controller_->setLanguage(AppLanguage::en);
    // The same failure is read again after the language changed, with no second import. The page
    // therefore has to keep the failure and word it on reading, not keep a finished text.
    EXPECT_EQ(page_->errorText(), c.shownInEnglish);
    // Nothing scripted is left over, so the request was really made and the text comes from its
    // answer.
    EXPECT_EQ(http_->unused(), 0u);
    // The typed address stays for a correction; nothing was imported.
    EXPECT_EQ(page_->address(), c.address);
    EXPECT_FALSE(page_->hasLink());
    EXPECT_FALSE(page_->locked());
    // The page refers to the controller, so it is released before it.
    page_.reset();
    controller_.reset();
  }
}

TEST_F(SubscriptionsPageTest, ASuccessfulImportEmptiesTheFieldAndUsesTheLink) {
  http_->answer(200, subscriptionOf(12));
  start();
  EXPECT_TRUE(page_->appRoutesActive());
  EXPECT_FALSE(page_->hasLink());
  page_->setAddress(QStringLiteral("https://other.example.test/sub?token=1"));
  act(&SubscriptionsPageViewModel::importAddress);
  ASSERT_EQ(http_->requests().size(), 1);
  // The query has to reach the server unchanged, since it can be part of what identifies the
  // subscription.
  EXPECT_EQ(http_->requests().first().url.toString(),
            QStringLiteral("https://other.example.test/sub?token=1"));
  EXPECT_TRUE(page_->errorText().isEmpty());
  EXPECT_TRUE(page_->address().isEmpty());
  EXPECT_EQ(page_->importText(), QStringLiteral("导入并使用"));
  EXPECT_TRUE(page_->linkActive());
  EXPECT_FALSE(page_->appRoutesActive());
  // The subtitle names the host alone. The path and the token from the address do not appear on
  // the page.
  EXPECT_EQ(page_->linkSubtitle(), QStringLiteral("other.example.test · 12 条线路"));
  // The new nodes are measured once, without the user asking.
  ASSERT_TRUE(waitFor([this] { return !controller_->measuring(); }));
  EXPECT_EQ(controller_->latencies().size(), 12);
  // The last node has its value too, so the measuring went through the whole list and did not stop
  // early.
  EXPECT_EQ(controller_->latencies().value(QStringLiteral("N12")), 50);
}

TEST_F(SubscriptionsPageTest, UpdatingWhileTheAppRoutesAreActiveKeepsThemActive) {
  storeLink(false);
  http_->answer(200, subscriptionOf(4));
  start();
  EXPECT_EQ(page_->linkSubtitle(), QStringLiteral("sub.example.test · 3 条线路"));
  // Typed but not imported. The update has to ignore it and fetch the stored address, which the
  // request check below confirms.
  page_->setAddress(QStringLiteral("https://typed.example.test/"));
  act(&SubscriptionsPageViewModel::update);
  ASSERT_EQ(http_->requests().size(), 1);
  EXPECT_EQ(http_->requests().first().url.toString(), kStoredAddress);
  // The count went from 3 to 4, so the new content was stored although the link is not the source
  // in use.
  EXPECT_EQ(page_->linkSubtitle(), QStringLiteral("sub.example.test · 4 条线路"));
  EXPECT_TRUE(page_->appRoutesActive());
  EXPECT_FALSE(controller_->linkEnabled());
  // The nodes in use did not change: nothing is measured.
  EXPECT_FALSE(controller_->measuring());
  EXPECT_TRUE(controller_->latencies().isEmpty());
  // Any successful action empties the field.
  EXPECT_TRUE(page_->address().isEmpty());
}

TEST_F(SubscriptionsPageTest, ASuccessfulRemovalEmptiesTheField) {
  storeLink(true);
  start();
  // The link must be in use before it is removed, so that the return to the app's routes below is
  // a real change.
  ASSERT_TRUE(page_->linkActive());
  page_->setAddress(QStringLiteral("https://typed.example.test/"));
  act(&SubscriptionsPageViewModel::remove);
  EXPECT_TRUE(page_->errorText().isEmpty());
  EXPECT_FALSE(page_->hasLink());
  EXPECT_TRUE(page_->appRoutesActive());
  EXPECT_TRUE(page_->address().isEmpty());
  EXPECT_TRUE(page_->linkSubtitle().isEmpty());
}

TEST_F(SubscriptionsPageTest, ARefusalShowsTheControllersText) {
  // Switching to a link that is not there.
  start();
  // Nothing is stored, so the switch is refused. The page shows the controller's own reason as its
  // error.
  act(&SubscriptionsPageViewModel::useLink);
  EXPECT_EQ(page_->errorText(), QStringLiteral("请先导入订阅链接"));
}

TEST_F(SubscriptionsPageTest, EveryControlIsLockedWhileTheTunnelChanges) {
  // Both transitional states are tried, each with a fresh store, client and controller.
  for (const char* state : {"connecting", "disconnecting"}) {
    SCOPED_TRACE(state);
    stores_ = {};
    http_ = std::make_shared<ScriptedHttpClient>();
    storeLink(false);
    start();
    // Checked before the status arrives, so the lock seen afterwards can come from nothing but the
    // tunnel's change.
    EXPECT_FALSE(page_->locked());
    EXPECT_TRUE(page_->reloadEnabled());
    runTask(controller_->applyStatus(statusOf(QString::fromUtf8(state))));
    EXPECT_TRUE(page_->locked());
    EXPECT_FALSE(page_->reloadEnabled());
    // Taps do nothing meanwhile.
    page_->setAddress(kStoredAddress);
    // The methods are called directly, past any disabled button, so each has to refuse by itself.
    // A stored link gives removal and switching something they could change.
    page_->importAddress();
    page_->update();
    page_->remove();
    page_->useLink();
    page_->reload();
    EXPECT_FALSE(page_->working());
    EXPECT_TRUE(http_->requests().isEmpty());
    EXPECT_TRUE(page_->hasLink());
    // The link is still there but not in use, so neither the removal nor the switch took effect.
    EXPECT_FALSE(controller_->linkEnabled());
    page_.reset();
    controller_.reset();
  }
}

TEST_F(SubscriptionsPageTest, ThePageMayCloseWhileItsActionRuns) {
  storeLink(true);
  http_->answer(200, subscriptionOf(5));
  start();
  // Connects first, since an update of the source in use has to reconnect only when a tunnel is
  // up. That keeps the action running long enough to close the page under it.
  runTask(controller_->toggle());
  ASSERT_EQ(controller_->state(), TunnelState::connected);
  // An update of the source in use while connected reconnects; the tunnel takes a poll to stop.
  tunnel_->scriptedStatus.push_back(statusOf(QStringLiteral("disconnecting")));
  page_->update();
  // Working: the button says so and every control is locked.
  ASSERT_TRUE(page_->working()) << page_->errorText().toStdString();
  EXPECT_EQ(page_->importText(), QStringLiteral("正在处理…"));
  EXPECT_TRUE(page_->locked());
  EXPECT_FALSE(page_->reloadEnabled());
  // The page goes while its action is still under way. The work has to go on in the controller
  // without touching the page again.
  page_.reset();
  ASSERT_TRUE(waitFor([this] { return !controller_->busy() && !controller_->importingLink(); }));
  // Five nodes in place of the stored three show that the update was completed after the page had
  // gone, and the state below shows that the tunnel came back.
  EXPECT_EQ(controller_->linkSubscription()->nodes().size(), 5);
  EXPECT_EQ(controller_->state(), TunnelState::connected);
}

}  // namespace
}  // namespace tervane::app
