// The nodes and subscriptions pages as the frame shows them, each in an offscreen window over an
// in-memory controller: they load without a single QML warning in both languages and variants,
// their controls reach their models and their signals reach the frame. Each state is written as a
// screenshot for review.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "controller/accelerator_controller.h"
#include "core/domain/journey.h"
#include "core/secure_storage/store_keys.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/app_host.h"
#include "ui/loopback_listener.h"
#include "ui/scene_window.h"
#include "ui/view_models/legal_page_view_model.h"
#include "ui/view_models/nodes_page_view_model.h"
#include "ui/view_models/speed_page_view_model.h"
#include "ui/view_models/subscriptions_page_view_model.h"

namespace tervane::app {
namespace {

using testing::kLooks;
using testing::Look;
using testing::waitFor;

// Each server here has an entry in the fixture's latency table. A node added without one would get
// a default-constructed optional, which is the same answer de.test gives.
const char* const kSubscription =
    "proxies:\n"
    "  - {name: '日本 东京 01', type: ss, server: jp.test, port: 1, cipher: c, password: p}\n"
    "  - {name: '美国 洛杉矶 VLESS + REALITY', type: ss, server: us.test, port: 1, cipher: c, "
    "password: p}\n"
    "  - {name: '新加坡 02', type: ss, server: sg.test, port: 1, cipher: c, password: p}\n"
    "  - {name: '德国 法兰克福', type: ss, server: de.test, port: 1, cipher: c, password: p}\n"
    "  - {name: '回国 上海', type: ss, server: sh.test, port: 1, cipher: c, password: p}\n";

// Holds the store, the host with the controller inside it, and one scene window. controller_ and
// view_ are borrowed: the controller lives until host_ is reset, and view_ points into scene_ and
// is set again by each load().
class PagesSceneTest : public ::testing::Test {
 protected:
  // TEST_F default-constructs its fixture, so tests without a store of their own come through here
  // and get the five nodes above.
  PagesSceneTest() : PagesSceneTest(QString::fromUtf8(kSubscription)) {}
  // `prepare` writes what the controller finds in its store at start.
  explicit PagesSceneTest(const QString& subscription,
                          const std::function<void(testing::MemoryLocalStore&)>& prepare = {}) {
    // Both writes have to happen before the store is moved into the controller below, because
    // init() starts from what is already stored.
    stores_.storeLinkSubscription(subscription, true);
    // An empty std::function tests as false, so fixtures without extra data skip the call.
    if (prepare) prepare(stores_);
    ControllerOptions options = testing::offlineControllerOptions();
    options.latencyProbe = [](QString host, int) -> QCoro::Task<std::optional<int>> {
      // The probe answers from this table instead of the network. de.test holds std::nullopt, so
      // the pages are also drawn with a node that has no latency.
      const QHash<QString, std::optional<int>> latencies = {
          {QStringLiteral("jp.test"), 48},
          {QStringLiteral("us.test"), 162},
          {QStringLiteral("sg.test"), 95},
          {QStringLiteral("de.test"), std::nullopt},
          {QStringLiteral("sh.test"), 31}};
      std::optional<int> latency = latencies.value(host);
      co_return latency;
    };
    auto controller = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(), options);
    // The raw pointer is taken while the unique_ptr still holds the controller; the move in the
    // next line leaves that one null.
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    testing::runTask(controller_->init());
  }

  ~PagesSceneTest() override {
    // The order matters: the window goes first, while the controller its models use still exists.
    // Then running work gets time to finish, and only then does the host destroy the controller.
    // The result of the wait is not checked, so the reset follows either way.
    scene_.close();
    waitFor([this] { return !controller_->busy() && !controller_->measuring(); });
    host_.reset();
  }

  void load(const QString& file) {
    // A failed ASSERT returns from load() alone, before view_ is set, and does not end the calling
    // test by itself.
    ASSERT_TRUE(scene_.load(QUrl(QStringLiteral("qrc:/Tervane/App/") + file)));
    view_ = &scene_.view();
  }

  QImage render(const QString& name) { return scene_.render(name); }
  QQuickItem* find(const QString& objectName) const { return scene_.find(objectName); }
  static const QStringList& warnings() { return testing::SceneWindow::warnings(); }

  testing::MemoryLocalStore stores_;
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  testing::SceneWindow scene_{QStringLiteral("pages-")};
  QQuickView* view_ = nullptr;
};

TEST_F(PagesSceneTest, NodesPageInBothLanguagesAndVariants) {
  load(QStringLiteral("NodesPage.qml"));
  auto* model = view_->rootObject()->findChild<NodesPageViewModel*>();
  ASSERT_NE(model, nullptr);
  // Waits until no measurement runs, so that latencies do not change from one screenshot to the
  // next.
  ASSERT_TRUE(waitFor([this] { return !controller_->measuring(); }));
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    render(QStringLiteral("nodes-") + QString::fromUtf8(look.name));
    const QQuickItem* summary = find(QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);
    // The expected text is read from the model after the language change, so this checks that the
    // label follows the model and leaves the wording itself open.
    EXPECT_EQ(summary->property("text").toString(), model->summary());
  }
  // The other direction, and a failed choice in red.
  controller_->setLanguage(AppLanguage::zh);
  controller_->setThemeMode(ThemeChoice::light);
  model->setBrowseDirection(Direction::home);
  ASSERT_TRUE(waitFor([this] { return !controller_->measuring(); }));
  // No node in kSubscription is called "gone", so the choice fails and fills the error text that
  // the next line waits for.
  model->selectNode(QStringLiteral("gone"));
  ASSERT_TRUE(waitFor([model] { return !model->errorText().isEmpty(); }));
  render(QStringLiteral("nodes-home-error"));
  EXPECT_TRUE(find(QStringLiteral("pageError"))->isVisible());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(PagesSceneTest, NodesPageSignalsReachTheFrame) {
  load(QStringLiteral("NodesPage.qml"));
  // The signals are looked up by name on the page's root object. A spy on a name that does not
  // exist would simply stay at zero, which is why isValid() is asserted before any count is used.
  QSignalSpy closes(view_->rootObject(), SIGNAL(closeRequested()));
  QSignalSpy subscriptions(view_->rootObject(), SIGNAL(subscriptionsRequested()));
  ASSERT_TRUE(closes.isValid());
  ASSERT_TRUE(subscriptions.isValid());
  // Emits the button's signal by name, without a mouse event. The count is read right afterwards
  // with no wait, so the page has to pass the click on synchronously.
  ASSERT_TRUE(QMetaObject::invokeMethod(find(QStringLiteral("subscribeAction")), "clicked"));
  EXPECT_EQ(subscriptions.count(), 1);
  // A successful choice closes the page through its model.
  auto* model = view_->rootObject()->findChild<NodesPageViewModel*>();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(waitFor([this] { return !controller_->measuring(); }));
  // The choice finishes through the controller, so unlike the click above its closing signal is
  // waited for.
  model->selectAuto();
  ASSERT_TRUE(waitFor([&closes] { return closes.count() == 1; }));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(PagesSceneTest, SubscriptionsPageInBothLanguagesAndVariants) {
  load(QStringLiteral("SubscriptionsPage.qml"));
  auto* model = view_->rootObject()->findChild<SubscriptionsPageViewModel*>();
  ASSERT_NE(model, nullptr);
  // The spy only proves that the page has a closeRequested signal; its count is not read in this
  // test.
  QSignalSpy closes(view_->rootObject(), SIGNAL(closeRequested()));
  ASSERT_TRUE(closes.isValid());
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    render(QStringLiteral("subscriptions-") + QString::fromUtf8(look.name));
    EXPECT_TRUE(find(QStringLiteral("linkTile"))->isVisible());
  }
  // The field shows the model's address masked; a refused address shows the format text.
  controller_->setLanguage(AppLanguage::zh);
  controller_->setThemeMode(ThemeChoice::light);
  model->setAddress(QStringLiteral("http://x"));
  QQuickItem* field = find(QStringLiteral("addressField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("http://x"));
  // The address has 8 characters, so the masked field displays 8 bullets while its text property
  // still holds the real value.
  EXPECT_EQ(field->property("displayText").toString(), QString(8, QChar(u'•')));
  ASSERT_TRUE(QMetaObject::invokeMethod(find(QStringLiteral("importButton")), "clicked"));
  // If the address is refused at once, working() is already false and the wait ends immediately;
  // otherwise it covers the time until the answer.
  ASSERT_TRUE(waitFor([model] { return !model->working(); }));
  EXPECT_FALSE(model->errorText().isEmpty());
  render(QStringLiteral("subscriptions-error"));
  EXPECT_TRUE(find(QStringLiteral("pageError"))->isVisible());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// An item by its name in the visual tree, which also holds the items repeaters made (they have no
// QObject parent).
QQuickItem* findDrawn(QQuickItem* item, const QString& objectName) {
  // Depth-first search that starts with the item itself and returns the first match, or null when
  // the name occurs nowhere below it.
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findDrawn(child, objectName)) return found;
  }
  return nullptr;
}

// Six speed results and three journeys in the store, as a user who has used the app for a while.
void storeHistories(testing::MemoryLocalStore& stores) {
  // A fixed moment instead of the current time keeps the stored dates the same on every run.
  const QDateTime start(QDate(2026, 12, 30), QTime(20, 15));
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (int i = 0; i < 6; ++i) {
    SpeedResult result;
    // The results fall from 87.26 at i = 0 to 32.26 at i = 5. The gauge check in the speed page
    // test depends on the first of them.
    result.down = 87.26 - 11 * i;
    // Starts just below 10, so the value sits on the edge where rounding adds a digit.
    result.up = 9.999 + i;
    result.latency = 23 + i;
    result.jitter = 4;
    result.viaProxy = i % 2 == 0;
    result.route =
        i % 2 == 0 ? QStringLiteral("香港 HK VLESS + REALITY 01") : QStringLiteral("本地直连");
    // Each result is an hour older than the one before, from 20:15 back to 15:15, which makes the
    // stored list newest first.
    result.at = start.addSecs(-3600 * i);
    results.push_back(result.toJson());
  }
  stores.preferences->setText(storeKeys::speedHistory, QString::fromStdString(results.dump()));
  nlohmann::ordered_json journeys = nlohmann::ordered_json::array();
  // Direction, node name and length in seconds. The lengths cover different shapes of duration:
  // 3725 is 1 h 2 min 5 s, 59 stays under a minute, and 8 * 3600 + 7 is 8 h 7 s with no minutes.
  const std::tuple<int, const char*, int> trips[] = {
      {1, "日本 东京 VLESS REALITY", 3725}, {0, "回国 上海", 59}, {1, "自动选择", 8 * 3600 + 7}};
  int day = 0;
  for (const auto& [direction, name, seconds] : trips) {
    Journey journey;
    // The post-increment makes the journeys start on 30, 29 and 28 December, newest first. The id
    // is derived from the start, so these different days also keep the ids distinct.
    journey.started = start.addDays(-day++);
    journey.id = journey.started.toString(Qt::ISODate);
    journey.nodeId = QStringLiteral("n");
    journey.nodeName = QString::fromUtf8(name);
    journey.direction = direction;
    journey.ended = journey.started.addSecs(seconds);
    journey.feedback = QStringLiteral("未评价");
    journeys.push_back(journey.toJson());
  }
  stores.preferences->setText(storeKeys::journeys, QString::fromStdString(journeys.dump()));
}

// Passes storeHistories as the fixture's `prepare`, so the histories are in the store before the
// controller is made and initialised.
class HistoryPagesSceneTest : public PagesSceneTest {
 protected:
  HistoryPagesSceneTest() : PagesSceneTest(QString::fromUtf8(kSubscription), storeHistories) {}
};

TEST_F(HistoryPagesSceneTest, SpeedPageInBothLanguagesAndVariants) {
  load(QStringLiteral("SpeedPage.qml"));
  auto* model = view_->rootObject()->findChild<SpeedPageViewModel*>();
  ASSERT_NE(model, nullptr);
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    // A tab page draws on the window's page background, as in the frame.
    view_->setColor(QColor::fromRgba(look.background));
    render(QStringLiteral("speed-") + QString::fromUtf8(look.name));
    // The newest stored result is 87.26, which the gauge shows rounded to one decimal as 87.3.
    EXPECT_EQ(find(QStringLiteral("gaugeNumber"))->property("text").toString(),
              QStringLiteral("87.3"));
    EXPECT_EQ(find(QStringLiteral("speedStartButton"))->property("text").toString(),
              model->buttonText());
    EXPECT_TRUE(find(QStringLiteral("recentResults"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("gaugeCaption"))->property("text").toString(),
              model->gaugeCaption());
  }
  // Six results are stored but the list is cut to five.
  EXPECT_EQ(model->recentResults().size(), 5);
  // Connected: "Via Proxy" is chosen and the hint names the traffic it costs.
  controller_->setLanguage(AppLanguage::zh);
  controller_->setThemeMode(ThemeChoice::light);
  // kLooks[0] is paired with Chinese and light here, and kLooks[1] with English and dark further
  // down. Reordering that table would put the wrong background behind these screenshots.
  view_->setColor(QColor::fromRgba(kLooks[0].background));
  testing::runTask(controller_->applyStatus(testing::statusOf("connected")));
  // The choice is made by a repeater and has no QObject parent, so it is looked up through the
  // visual tree with findDrawn().
  EXPECT_TRUE(findDrawn(view_->rootObject(), QStringLiteral("viaProxyChoice"))->isEnabled());
  EXPECT_EQ(find(QStringLiteral("speedHint"))->property("text").toString(),
            QStringLiteral("经加速线路测速最多约消耗 33 MB 流量"));
  render(QStringLiteral("speed-connected"));
  // A window lower than 740 has the smaller gauge.
  view_->resize(430, 700);
  // The new size reaches the layout through the event loop, so the height is waited for instead of
  // being read straight after the resize.
  EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("speedGauge"))->height() == 215; }));
  controller_->setLanguage(AppLanguage::en);
  controller_->setThemeMode(ThemeChoice::dark);
  view_->setColor(QColor::fromRgba(kLooks[1].background));
  render(QStringLiteral("speed-compact-en-dark"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// Uses the base fixture, which stores no results and applies no connected status: the gauge shows
// a dash instead of a number, and the proxy choice stays disabled.
TEST_F(PagesSceneTest, SpeedPageWithoutHistoryIsReady) {
  load(QStringLiteral("SpeedPage.qml"));
  EXPECT_EQ(find(QStringLiteral("gaugeNumber"))->property("text").toString(), QStringLiteral("—"));
  EXPECT_FALSE(find(QStringLiteral("recentResults"))->isVisible());
  EXPECT_FALSE(findDrawn(view_->rootObject(), QStringLiteral("viaProxyChoice"))->isEnabled());
  render(QStringLiteral("speed-empty-zh-light"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(HistoryPagesSceneTest, JourneysPageInBothLanguagesAndVariants) {
  load(QStringLiteral("JourneysPage.qml"));
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    render(QStringLiteral("journeys-") + QString::fromUtf8(look.name));
    // The three stored journeys must keep the empty-state item hidden; JourneysPageWithoutJourneys
    // checks the opposite case with the base fixture.
    EXPECT_FALSE(find(QStringLiteral("emptyJourneys"))->isVisible());
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(PagesSceneTest, JourneysPageWithoutJourneys) {
  load(QStringLiteral("JourneysPage.qml"));
  for (const Look& look : {kLooks[0], kLooks[1]}) {
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    render(QStringLiteral("journeys-empty-") + QString::fromUtf8(look.name));
    EXPECT_TRUE(find(QStringLiteral("emptyJourneys"))->isVisible());
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(PagesSceneTest, LegalPagesInBothLanguagesAndVariants) {
  for (const char* kind : {"privacy", "terms"}) {
    SCOPED_TRACE(kind);
    // Each kind gets a freshly loaded page, which is possible because every round ends by closing
    // the scene. load() also renews view_, so the model has to be looked up again.
    load(QStringLiteral("LegalPage.qml"));
    view_->rootObject()->setProperty("kind", QString::fromLatin1(kind));
    auto* model = view_->rootObject()->findChild<LegalPageViewModel*>();
    ASSERT_NE(model, nullptr);
    // The wait ends on loaded and on failed alike. The assertion after it tells the two apart, so
    // a document that cannot be read does not look like a timeout.
    ASSERT_TRUE(
        waitFor([model] { return model->status() != LegalPageViewModel::Status::loading; }));
    ASSERT_EQ(model->status(), LegalPageViewModel::Status::loaded);
    for (const Look& look : kLooks) {
      controller_->setLanguage(look.language);
      controller_->setThemeMode(look.theme);
      render(QStringLiteral("legal-") + QString::fromLatin1(kind) + u'-' +
             QString::fromUtf8(look.name));
      EXPECT_TRUE(find(QStringLiteral("legalDocument"))->isVisible());
    }
    // A document that cannot be read offers the reload.
    controller_->setLanguage(AppLanguage::zh);
    controller_->setThemeMode(ThemeChoice::light);
    // Pointing the model at a directory that does not exist makes it read again and fail, after it
    // has already shown a loaded document.
    model->setDirectory(QStringLiteral("/nonexistent"));
    ASSERT_TRUE(waitFor([model] { return model->status() == LegalPageViewModel::Status::failed; }));
    EXPECT_TRUE(find(QStringLiteral("legalReload"))->isVisible());
    render(QStringLiteral("legal-") + QString::fromLatin1(kind) + QStringLiteral("-failed"));
    scene_.close();
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// Bases are constructed in the order they are listed, so as the first base of MarkupNamesSceneTest
// this has its port before the PagesSceneTest constructor receives text containing it. Destruction
// runs the other way round, so the listener also outlives the scene. Swapping the bases would
// break both.
struct WithLoopbackListener {
  testing::LoopbackListener listener_;
};

// Node names written as markup that would fetch from, or link to, a listener of the test's own
// (a base of its own, so that it listens before the fixture's store is written).
class MarkupNamesSceneTest : protected WithLoopbackListener, public PagesSceneTest {
 protected:
  // subscriptionWithMarkup() runs while the PagesSceneTest base does not exist yet; it is
  // therefore static and gets the listener as an argument.
  MarkupNamesSceneTest() : PagesSceneTest(subscriptionWithMarkup(listener_)) {}

  static QString imageName(const testing::LoopbackListener& listener) {
    // The test reads the same string back from the model, so these builders must give identical
    // results for the same listener.
    return QStringLiteral("JP 01 <img src=\"") + listener.url(QStringLiteral("/leak.png")) +
           QStringLiteral("\">");
  }
  static QString styledName(const testing::LoopbackListener& listener) {
    return QStringLiteral("<b>US</b> <a href=\"") + listener.url(QStringLiteral("/link")) +
           QStringLiteral("\">02</a> <font color=\"red\" size=\"7\">big</font>");
  }
  static QString subscriptionWithMarkup(const testing::LoopbackListener& listener) {
    // The names stand in single-quoted YAML strings, where double quotes, angle brackets and
    // colons need no escape. A single quote inside a name would end the string early.
    return QStringLiteral("proxies:\n  - {name: '") + imageName(listener) +
           QStringLiteral(
               "', type: ss, server: jp.test, port: 1, cipher: c, password: p}\n"
               "  - {name: '") +
           styledName(listener) +
           QStringLiteral("', type: ss, server: us.test, port: 1, cipher: c, password: p}\n");
  }
};

TEST_F(MarkupNamesSceneTest, NodeNamesAreDrawnLiterallyAndFetchNothing) {
  // Port 0 would mean that listening failed; the check for stray requests at the end would then
  // pass without proving anything.
  ASSERT_NE(listener_.port(), 0);
  load(QStringLiteral("NodesPage.qml"));
  auto* model = view_->rootObject()->findChild<NodesPageViewModel*>();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(waitFor([this] { return !controller_->measuring(); }));
  QStringList names;
  for (const auto& row : model->rows()->rows()) names.append(row.name);
  // Checks that the names reach the model with their markup intact, since names already stripped
  // on the way would make the drawing checks meaningless.
  EXPECT_TRUE(names.contains(imageName(listener_))) << names.join(u'\n').toStdString();
  EXPECT_TRUE(names.contains(styledName(listener_))) << names.join(u'\n').toStdString();
  render(QStringLiteral("nodes-markup-names"));
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());
  // The automatic choice's current node, too long for the card, is elided on its own line rather
  // than broken across lines.
  const QQuickItem* current =
      find(QStringLiteral("autoCard"))->findChild<QQuickItem*>(QStringLiteral("detail"));
  ASSERT_NE(current, nullptr);
  // An elided text keeps its full string in the text property, so equality with the model and the
  // truncated flag below can both hold.
  EXPECT_EQ(current->property("text").toString(), model->autoCurrent());
  EXPECT_EQ(current->property("lineCount").toInt(), 1);
  EXPECT_TRUE(current->property("truncated").toBool());

  // The same markup in a styled text, which the toolkit does fetch: once its request has arrived,
  // any request of the page would have arrived before it.
  const auto probe =
      scene_.showStyledText(QStringLiteral("<img src=\"") +
                            listener_.url(QStringLiteral("/probe.png")) + QStringLiteral("\">"));
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(waitFor([this] { return listener_.paths().contains(QStringLiteral("/probe.png")); }));
  // Works on a copy, from which removeAll() takes every probe request, however often the image was
  // fetched. Whatever is left came from drawing the page.
  QStringList others = listener_.paths();
  others.removeAll(QStringLiteral("/probe.png"));
  EXPECT_TRUE(others.isEmpty()) << others.join(u' ').toStdString();
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

}  // namespace
}  // namespace tervane::app
