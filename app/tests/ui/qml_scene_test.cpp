// The app's scene as the runner loads it, over an in-memory controller, in an offscreen window:
// it loads without a single QML warning, follows the controller's language and theme, shows the
// banner and switches tabs. Each state is rendered and written as a screenshot for review.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEventLoop>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QRawFont>
#include <QResource>
#include <QStringList>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "bridges/system_appearance/system_appearance.h"
#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "service/subscription/official_subscription.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/app_host.h"
#include "ui/drawings/stepped_phase.h"
#include "ui/loopback_listener.h"
#include "ui/qml_types/ui_context.h"
#include "ui/scene_window.h"
#include "ui/texts/app_texts.h"
#include "ui/theme/interface_fonts.h"
#include "ui/theme/material_icons.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/view_models/home_shell_view_model.h"
#include "ui/view_models/legal_page_view_model.h"
#include "ui/view_models/speed_page_view_model.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

// Three nodes of the user's own subscription.
const char* const kLinkNodes =
    "proxies:\n"
    "  - {name: HK Trojan, type: trojan, server: hk.example.test, port: 443, password: p}\n"
    "  - {name: JP Trojan, type: trojan, server: jp.example.test, port: 443, password: p}\n"
    "  - {name: US Trojan, type: trojan, server: us.example.test, port: 443, password: p}\n";

// Runs the complete app scene over an in-memory store and tunnel. The host owns the controller and
// the controller owns the tunnel, so tunnel_ and controller_ are borrowed and end with host_.
// Without `prepare` the store gets no subscription.
class QmlSceneTest : public ::testing::Test {
 protected:
  // `prepare` writes what an earlier run would have stored.
  explicit QmlSceneTest(const std::function<void(testing::MemoryLocalStore&)>& prepare = {}) {
    // Has to run before the store is moved into the controller, which reads it in init().
    if (prepare) prepare(stores_);
    ControllerOptions options = testing::offlineControllerOptions();
    // Hosts starting with "jp" answer 38 and the others 95, so among kLinkNodes the JP node has
    // the lowest latency.
    options.latencyProbe = [](QString host, int) -> QCoro::Task<std::optional<int>> {
      co_return host.startsWith(QStringLiteral("jp")) ? 38 : 95;
    };
    auto tunnel = std::make_unique<testing::MemoryTunnelBridge>();
    // Kept so that tests can set the tunnel's status and traffic and read its calls after
    // ownership has moved to the controller.
    tunnel_ = tunnel.get();
    auto controller = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                              std::move(tunnel), options);
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    testing::runTask(controller_->init());
  }

  ~QmlSceneTest() override {
    // The scene is closed before the host goes, because its QML objects use the controller that
    // the host destroys.
    scene_.close();
    host_.reset();
  }

  void load() {
    // On failure this returns from load() only, with view_ still unset.
    ASSERT_TRUE(scene_.load(AppHost::sceneUrl()));
    view_ = &scene_.view();
  }

  QImage render(const QString& name, const std::function<bool(const QImage&)>& drawn = {}) {
    return scene_.render(name, drawn);
  }
  QQuickItem* find(const QString& objectName) const { return scene_.find(objectName); }
  QQuickItem* findOfType(const QString& type) const { return scene_.findOfType(type); }
  // The names of the scene's stepped phases that move on now, sorted.
  QStringList runningPhases() const {
    QStringList names;
    // Searches from the scene's root through all descendants, so phases on pages stacked over the
    // tabs are included as well.
    for (const SteppedPhase* phase : scene_.root()->findChildren<SteppedPhase*>()) {
      if (phase->running()) names << phase->objectName();
    }
    // findChildren() follows the object tree, whose order is no concern of the tests. Sorting
    // means that an expected list has to be written alphabetically, for example exhaustPhase
    // before journeyPhase.
    names.sort();
    return names;
  }
  static const QStringList& warnings() { return testing::SceneWindow::warnings(); }

  testing::MemoryLocalStore stores_;
  testing::MemoryTunnelBridge* tunnel_ = nullptr;
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  testing::SceneWindow scene_{QStringLiteral("scene-")};
  QQuickView* view_ = nullptr;
};

TEST_F(QmlSceneTest, LoadsInBothLanguagesAndThemesWithoutWarnings) {
  load();
  for (const testing::Look& look : testing::kLooks) {
    SCOPED_TRACE(look.name);
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    // The page background between the header and the first panel.
    const QImage image = render(QString::fromUtf8(look.name), [&](const QImage& drawn) {
      // Compares the whole QRgb including alpha, at a point 2 pixels from the left edge.
      return drawn.pixel(2, 300) == look.background;
    });
    ASSERT_FALSE(image.isNull());
    // The pixel is checked again on the returned image, so the result does not rest on the
    // condition passed to render() having been met.
    EXPECT_EQ(image.pixel(2, 300), look.background);
    // Texts with arguments follow the language too.
    const QQuickItem* stateLabel = find(QStringLiteral("stateLabel"));
    ASSERT_NE(stateLabel, nullptr);
    // The expected label comes from the text catalogue in the language just set. The state is
    // disconnected because this test neither connects nor applies a status.
    EXPECT_EQ(stateLabel->property("text").toString(),
              S::of(look.language == AppLanguage::en).stateLabel(TunnelState::disconnected));
    EXPECT_EQ(view_->title(), look.language == AppLanguage::en
                                  ? QStringLiteral("Tervane Accelerator")
                                  : QStringLiteral("泰梵网络加速器"));
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, ShowsTheBannerAndTheOtherTabs) {
  load();
  QQuickItem* banner = findOfType(QStringLiteral("ErrorBanner"));
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  controller_->fail(std::make_exception_ptr(StateFailure(QStringLiteral("请先断开连接"))));
  // Read with no wait in between, so the banner's visibility has to follow the controller's error
  // synchronously.
  EXPECT_TRUE(banner->isVisible());
  render(QStringLiteral("banner"));

  auto* frame = view_->rootObject()->findChild<HomeShellViewModel*>();
  ASSERT_NE(frame, nullptr);
  QQuickItem* accelerate = find(QStringLiteral("acceleratePage"));
  ASSERT_NE(accelerate, nullptr);
  // The other tabs' pages are made when first shown, then kept.
  const QString pageTypes[] = {QString(), QStringLiteral("SpeedPage"),
                               QStringLiteral("ProfilePage")};
  // Indexed by tab number, so the order must match HomeShellViewModel::Tab: accelerate 0, speed 1,
  // profile 2. A null entry marks a page that has not been made yet.
  QQuickItem* pages[] = {accelerate, nullptr, nullptr};
  for (int tab = 1; tab < 3; ++tab) EXPECT_EQ(findOfType(pageTypes[tab]), nullptr) << tab;
  // Motion stays off until the window is on the screen. Without this wait the motion check in the
  // loop could fail just because the window was late.
  ASSERT_TRUE(waitFor([&] { return accelerate->property("motion").toBool(); }, 10s))
      << "the window never came on the screen";
  const struct {
    HomeShellViewModel::Tab tab;
    const char* name;
  } tabs[] = {{HomeShellViewModel::SpeedTab, "speed-tab"},
              {HomeShellViewModel::ProfileTab, "profile-tab"},
              {HomeShellViewModel::AccelerateTab, "accelerate-tab"}};
  for (const auto& shown : tabs) {
    SCOPED_TRACE(shown.name);
    frame->selectTab(shown.tab);
    // In the speed round ProfilePage is not found yet, so its entry stays null. In the profile
    // round the speed page must be the same object as before, and the last round checks both pages
    // against their remembered pointers.
    for (int tab = 1; tab < 3; ++tab) {
      QQuickItem* made = findOfType(pageTypes[tab]);
      if (tab == shown.tab) {
        ASSERT_NE(made, nullptr) << tab;
      }
      if (pages[tab] != nullptr) {
        EXPECT_EQ(made, pages[tab]) << tab << " is made again";
      }
      if (made != nullptr) pages[tab] = made;
    }
    for (int tab = 0; tab < 3; ++tab) {
      // Pages that do not exist yet have no visibility to check and are skipped.
      if (pages[tab] != nullptr) {
        EXPECT_EQ(pages[tab]->isVisible(), tab == shown.tab) << tab;
      }
    }
    // The accelerate page's drawings animate only on their own tab.
    EXPECT_EQ(accelerate->property("motion").toBool(),
              shown.tab == HomeShellViewModel::AccelerateTab);
    EXPECT_TRUE(banner->isVisible()) << "the banner is the frame's, over every tab";
    render(QString::fromUtf8(shown.name));
  }
  // Dismissing goes through the view model and must clear the controller's error text; the banner
  // hides as a result.
  frame->dismissError();
  EXPECT_EQ(controller_->errorText(), QString());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// Signed in earlier, with the routes and their quota stored; the service is unreachable.
class SignedInSceneTest : public QmlSceneTest {
 protected:
  SignedInSceneTest()
      : QmlSceneTest([](testing::MemoryLocalStore& stores) {
          // The LL suffix keeps the arithmetic in 64 bits: one GiB is 1,073,741,824 bytes, and 100
          // of them no longer fit in 32 bits.
          constexpr qint64 kGiB = 1024LL * 1024 * 1024;
          const QDateTime now = QDateTime::currentDateTime();
          const AccountSession session(QString(), QStringLiteral("https://127.0.0.1:9"),
                                       QStringLiteral("stored-token"), false, QStringLiteral("42"));
          // The two dates span 30 days, from yesterday to 29 days ahead, so the quota period
          // contains the current time.
          const AccountQuota quota(100 * kGiB, kGiB, 2 * kGiB, 0, false, now.addDays(-1),
                                   now.addDays(29));
          // The subscription lists no proxies; what matters for this fixture is the quota attached
          // to it.
          const OfficialSubscription routes(QStringLiteral("proxies: []\n"), now, 0, 0, 0,
                                            std::nullopt, quota);
          // Writing straight into values() bypasses the store's own interface, so the key has to
          // be given in its stored form, which secureStorageKey() makes.
          stores.secure->values().insert(secureStorageKey(storeKeys::accountSession),
                                         QString::fromStdString(session.toJson().dump()));
          stores.secure->values().insert(secureStorageKey(storeKeys::officialSubscription),
                                         QString::fromStdString(routes.toJson().dump()));
        }) {}
};

TEST_F(SignedInSceneTest, TheProfileTabRefreshesTheQuota) {
  // These two assertions prove that init() read both stored entries back. Without them a broken
  // entry would only show up later as a missing quota message.
  ASSERT_TRUE(controller_->session()) << controller_->errorText().toStdString();
  ASSERT_TRUE(controller_->officialSubscription()->quota());
  load();
  QQuickItem* navigation = findOfType(QStringLiteral("BottomNavigation"));
  ASSERT_NE(navigation, nullptr);
  EXPECT_TRUE(controller_->quotaMessageText().isEmpty());
  // Emits the navigation's signal as a tap would. Q_ARG names the type int, which must match the
  // signal's parameter; on a mismatch invokeMethod() returns false.
  ASSERT_TRUE(QMetaObject::invokeMethod(navigation, "selected",
                                        Q_ARG(int, HomeShellViewModel::ProfileTab)));
  // The refresh fails against the closed port, which its message says.
  ASSERT_TRUE(waitFor([this] { return !controller_->quotaMessageText().isEmpty(); }, 10s))
      << "no quota refresh";
  EXPECT_EQ(controller_->quotaMessageText(), QStringLiteral("暂未同步，显示上次数据"));
  EXPECT_TRUE(findOfType(QStringLiteral("ProfilePage"))->isVisible());
  render(QStringLiteral("profile-quota-unsynced"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The item with the keyboard focus after each Tab, by name, for one round through the window.
QStringList tabRound(QQuickView& view, int presses) {
  QStringList names;
  for (int i = 0; i < presses; ++i) {
    QTest::keyClick(&view, Qt::Key_Tab);
    const QQuickItem* focused = view.activeFocusItem();
    // The placeholder keeps one entry per key press even when nothing has the focus. An item
    // without an object name adds an empty string.
    names << (focused ? focused->objectName() : QStringLiteral("<none>"));
  }
  return names;
}

TEST_F(QmlSceneTest, SpeedTabWorksFromTheKeyboardAndTheAccessibilityInterface) {
  load();
  auto* frame = view_->rootObject()->findChild<HomeShellViewModel*>();
  ASSERT_NE(frame, nullptr);
  frame->selectTab(HomeShellViewModel::SpeedTab);
  // Tunnel and controller get the same status, so the two agree that the connection is up.
  tunnel_->current = testing::statusOf("connected");
  testing::runTask(controller_->applyStatus(tunnel_->current));
  ASSERT_TRUE(waitFor([this] { return controller_->state() == TunnelState::connected; }));
  auto* speed = view_->rootObject()->findChild<SpeedPageViewModel*>();
  ASSERT_NE(speed, nullptr);
  // The page switches its choice to the proxy once the connection is up. The later checks start
  // from that choice, so it must have settled first.
  ASSERT_TRUE(waitFor([speed] { return speed->viaProxyChosen(); }));

  // The gauge may move only while its tab is shown in a window on the screen.
  QQuickItem* gauge = find(QStringLiteral("speedGauge"));
  ASSERT_NE(gauge, nullptr);
  EXPECT_TRUE(waitFor([gauge] { return gauge->property("running").toBool(); }));
  // The speed tab stays selected here, so only the window's visibility can stop the gauge.
  view_->hide();
  EXPECT_TRUE(waitFor([gauge] { return !gauge->property("running").toBool(); }));
  view_->show();
  // Showing the window again does not by itself guarantee that it is active, and the key presses
  // below are sent to it.
  view_->requestActivate();
  EXPECT_TRUE(waitFor([gauge] { return gauge->property("running").toBool(); }));
  frame->selectTab(HomeShellViewModel::AccelerateTab);
  // Changing tabs must stop the gauge at once, so there is no wait here, while hiding and showing
  // depend on window events that arrive through the event loop.
  EXPECT_FALSE(gauge->property("running").toBool());
  frame->selectTab(HomeShellViewModel::SpeedTab);

  // Tab reaches both choices and the start button, each drawn with its focus ring.
  const QStringList visited = tabRound(*view_, 12);
  for (const char* name : {"viaProxyChoice", "directChoice", "speedStartButton"}) {
    EXPECT_TRUE(visited.contains(QString::fromLatin1(name))) << visited.join(u' ').toStdString();
  }
  // Goes on until Tab lands on directChoice, so it relies on that item being in the Tab round, as
  // the check above expects.
  while (view_->activeFocusItem()->objectName() != QStringLiteral("directChoice")) {
    QTest::keyClick(view_, Qt::Key_Tab);
  }
  EXPECT_TRUE(view_->activeFocusItem()->property("visualFocus").toBool());
  render(QStringLiteral("speed-keyboard-focus"));
  // Return picks the direct choice here and Space picks the proxy choice below, so both activation
  // keys are covered.
  QTest::keyClick(view_, Qt::Key_Return);
  EXPECT_FALSE(speed->viaProxyChosen());
  // One step back reaches the other choice, so the two are separate Tab stops.
  QTest::keyClick(view_, Qt::Key_Backtab);
  EXPECT_EQ(view_->activeFocusItem()->objectName(), QStringLiteral("viaProxyChoice"));
  QTest::keyClick(view_, Qt::Key_Space);
  EXPECT_TRUE(speed->viaProxyChosen());

  // The same through the accessibility interface, named in the current language.
  QAccessibleInterface* direct =
      QAccessible::queryAccessibleInterface(find(QStringLiteral("directChoice")));
  // Qt owns the returned interface, so the test never deletes it. Null would mean that the item is
  // not exposed to accessibility at all.
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->role(), QAccessible::RadioButton);
  EXPECT_EQ(direct->text(QAccessible::Name), QStringLiteral("本地直连"));
  EXPECT_FALSE(direct->state().checked);
  // An item that offers no accessible actions returns null here, and the next line dereferences
  // it.
  ASSERT_NE(direct->actionInterface(), nullptr);
  direct->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(speed->viaProxyChosen());
  // The checked state is queried again after the press, so it must follow the view model and not
  // only the item's own click.
  EXPECT_TRUE(direct->state().checked);
  controller_->setLanguage(AppLanguage::en);
  // The same interface object is asked again after the language change, so the accessible name has
  // to be a live binding and not a value fixed at creation.
  EXPECT_EQ(direct->text(QAccessible::Name), QStringLiteral("Direct"));
  controller_->setThemeMode(ThemeChoice::dark);
  render(QStringLiteral("speed-tab-en-dark"));
  QAccessibleInterface* start =
      QAccessible::queryAccessibleInterface(find(QStringLiteral("speedStartButton")));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->role(), QAccessible::Button);
  EXPECT_EQ(start->text(QAccessible::Name), QStringLiteral("Start Speed Test"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, JourneysAndLegalPagesOpenFromTheFrameAndEscapeClosesThem) {
  load();
  QQuickItem* shell = find(QStringLiteral("shell"));
  QQuickItem* stack = find(QStringLiteral("pageStack"));
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(stack, nullptr);
  QMetaObject::invokeMethod(shell, "openJourneys");
  // The frame itself is the first entry of the stack, so one open page gives a depth of 2 and
  // closing it returns to 1.
  EXPECT_EQ(stack->property("depth").toInt(), 2);
  EXPECT_TRUE(waitFor([this] {
    return view_->rootObject()->findChild<QObject*>(QStringLiteral("journeysModel")) != nullptr;
  }));
  render(QStringLiteral("journeys-over-frame"));
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_TRUE(waitFor([stack] { return stack->property("depth").toInt() == 1; }));

  // Parameters of a QML function without declared types are QVariants, so the string is wrapped in
  // one; a plain QString argument would not match the function.
  QMetaObject::invokeMethod(shell, "openLegal", Q_ARG(QVariant, QStringLiteral("terms")));
  ASSERT_TRUE(
      waitFor([this] { return view_->rootObject()->findChild<LegalPageViewModel*>() != nullptr; }));
  auto* legal = view_->rootObject()->findChild<LegalPageViewModel*>();
  EXPECT_EQ(legal->kindName(), QStringLiteral("terms"));
  // The document is read after the page appears, so loading is awaited before the screenshot is
  // taken.
  EXPECT_TRUE(waitFor([legal] { return legal->loaded(); }));
  render(QStringLiteral("legal-over-frame"));
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_TRUE(waitFor([stack] { return stack->property("depth").toInt() == 1; }));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, AServiceMessageWithMarkupIsDrawnLiterallyAndFetchesNothing) {
  testing::LoopbackListener listener;
  // The listener needs its port before the message is composed, because the message contains its
  // URL. Port 0 would mean that nothing is listening.
  ASSERT_NE(listener.port(), 0);
  const QString message = QStringLiteral("<b>线路</b>更新失败 <img src=\"") +
                          listener.url(QStringLiteral("/leak.png")) + QStringLiteral("\">");
  load();
  controller_->fail(std::make_exception_ptr(StateFailure(message)));
  render(QStringLiteral("banner-markup"));
  // The controller keeps the message unchanged, markup included, so drawing it literally is
  // entirely the scene's task.
  EXPECT_EQ(controller_->errorText(), message);
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());
  // A styled text's fetch arrives after any the banner would have made.
  const auto probe =
      scene_.showStyledText(QStringLiteral("<img src=\"") +
                            listener.url(QStringLiteral("/probe.png")) + QStringLiteral("\">"));
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(testing::waitFor(
      [&listener] { return listener.paths().contains(QStringLiteral("/probe.png")); }));
  // A copy is filtered, and every probe request is removed from it; any path that remains was
  // fetched for the banner.
  QStringList others = listener.paths();
  others.removeAll(QStringLiteral("/probe.png"));
  EXPECT_TRUE(others.isEmpty()) << others.join(u' ').toStdString();
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The service is on a closed port: after the first route load failed, the page says that it
// cannot reach the service and its main button reloads, in both languages and themes.
TEST_F(QmlSceneTest, AnUnreachableServiceIsSaidAndTheMainButtonReloads) {
  load();
  testing::runTask(controller_->reloadAppRoutes());
  // The reload must have ended before the page is examined, since the main button is expected to
  // be enabled and to offer a new attempt.
  ASSERT_TRUE(testing::waitFor([this] { return !controller_->reloading(); }));
  // The rest of the test rests on this message. If it is absent, the controller's error text is
  // printed to show what happened instead.
  ASSERT_TRUE(controller_->networkMessage().has_value()) << controller_->errorText().toStdString();
  struct Case {
    AppLanguage language;
    ThemeChoice theme;
    QString name;
  };
  const Case cases[] = {
      {AppLanguage::zh, ThemeChoice::light, QStringLiteral("unreachable-zh-light")},
      {AppLanguage::en, ThemeChoice::dark, QStringLiteral("unreachable-en-dark")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    controller_->setLanguage(c.language);
    controller_->setThemeMode(c.theme);
    render(c.name);
    const S& texts = S::of(c.language == AppLanguage::en);
    EXPECT_EQ(find(QStringLiteral("mainButton"))->property("text").toString(), texts.reloadLink());
    EXPECT_TRUE(find(QStringLiteral("mainButton"))->isEnabled());
    EXPECT_EQ(find(QStringLiteral("detailsTitle"))->property("text").toString(),
              texts.detailsTitle(DetailsTitle::serviceUnreachable));
    // While the main button does the reloading, the separate link with the same purpose stays
    // hidden.
    EXPECT_FALSE(find(QStringLiteral("reloadLink"))->isVisible());
  }
  QMetaObject::invokeMethod(find(QStringLiteral("mainButton")), "clicked");
  // Checked directly after the click, so the reload has to be marked as running before the signal
  // handler returns.
  EXPECT_TRUE(controller_->reloading());
  // Lets the reload that the click started finish before the fixture destroys the controller.
  ASSERT_TRUE(testing::waitFor([this] { return !controller_->reloading(); }));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, TheFirstFrameOpensTheUpdateDialogWhichCanBePutOff) {
  // The release notes contain markup on purpose, so that textsNotPlain() below has something to
  // catch.
  const auto offering =
      testing::upgradesOffering("<h1>Faster</h1> <a href='https://example.test/'>more</a>");
  ASSERT_NE(offering, nullptr);
  AppUpgrades& upgrades = *offering;
  // Installed before load(), so that the scene is built with this upgrades object.
  installUiContext({controller_, &upgrades});
  load();

  UpdateDialogModel* model = nullptr;
  // At most 200 rounds of up to 10 ms of event processing, about 2 seconds, so a dialog that never
  // opens ends in the assertion below and not in an endless loop.
  for (int i = 0; i < 200 && !model; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    model = view_->rootObject()->findChild<UpdateDialogModel*>();
    if (!model) {
      // The model need not be a QObject child of the scene's root, so the fallback looks for an
      // object that refers to it through an updateModel property.
      for (QObject* object : view_->rootObject()->findChildren<QObject*>()) {
        const QVariant shown = object->property("updateModel");
        // The property can exist while it still holds no model. The variant is valid then but
        // gives a null pointer, which is why the pointer is tested before leaving the loop.
        if (shown.isValid()) model = shown.value<UpdateDialogModel*>();
        if (model) break;
      }
    }
  }
  ASSERT_NE(model, nullptr) << "no update dialog after the first frame";
  EXPECT_TRUE(upgrades.showing());
  render(QStringLiteral("update-dialog"));
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());

  model->later();
  // The dialog goes away through the event loop, which gets up to 100 rounds of at most 10 ms,
  // about a second.
  for (int i = 0; i < 100 && upgrades.showing(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_FALSE(upgrades.showing());
  EXPECT_EQ(upgrades.dismissed(), 200);
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
  // The scene uses `upgrades`, which `offering` owns and which ends with this function. The
  // fixture's destructor runs after that, so the scene is closed here already.
  scene_.close();
}

// Stores kLinkNodes before the controller starts, so the accelerate page has nodes to connect
// with.
class AcceleratePageSceneTest : public QmlSceneTest {
 protected:
  AcceleratePageSceneTest()
      : QmlSceneTest([](testing::MemoryLocalStore& stores) {
          stores.storeLinkSubscription(QString::fromUtf8(kLinkNodes), true);
        }) {}

  // Pixels of `colour` (within a small slack) inside `item`'s area of `image`.
  static int pixelsNear(const QImage& image, const QQuickItem* item, QRgb colour) {
    // Scene coordinates serve directly as pixel positions, which is right as long as the image has
    // one pixel per scene unit.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    int count = 0;
    // The image size limits the loops as well, because an item can reach past the lower or right
    // edge and QImage::pixel() needs a position inside the image.
    for (int y = int(area.top()); y < int(area.bottom()) && y < image.height(); ++y) {
      for (int x = int(area.left()); x < int(area.right()) && x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        // Each channel may differ by at most 15. For the chart colour 0xFF3869ED the red part is
        // 56, so 41 to 71 passes. The slack admits slightly blended pixels, and alpha is ignored.
        if (std::abs(qRed(pixel) - qRed(colour)) < 16 &&
            std::abs(qGreen(pixel) - qGreen(colour)) < 16 &&
            std::abs(qBlue(pixel) - qBlue(colour)) < 16) {
          ++count;
        }
      }
    }
    return count;
  }
};

TEST_F(AcceleratePageSceneTest, ConnectsWithTheMainButtonAndDrawsTheTraffic) {
  // Measured before the scene loads, so the first screenshot already has the latencies.
  testing::runTask(controller_->measureNodes());
  load();
  QQuickItem* button = find(QStringLiteral("mainButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("text").toString(), QStringLiteral("点我加速"));
  EXPECT_TRUE(button->isEnabled());
  render(QStringLiteral("accelerate-ready-zh-light"));

  // The button's click reaches the controller.
  QMetaObject::invokeMethod(button, "clicked");
  ASSERT_TRUE(waitFor([this] { return controller_->state() == TunnelState::connected; }, 10s));
  // The state alone could come from an applied status; the recorded call shows that the click went
  // all the way to the tunnel.
  EXPECT_TRUE(tunnel_->calls.contains(QStringLiteral("connect")));
  EXPECT_EQ(button->property("text").toString(), QStringLiteral("断开加速"));
  // Connected, the flame and the journey streams move; the pulse rests.
  const QStringList connectedPhases{QStringLiteral("exhaustPhase"), QStringLiteral("journeyPhase")};
  // Compares the complete sorted list, so a pulse that is still running fails the check just as a
  // missing stream does.
  EXPECT_TRUE(waitFor([&] { return runningPhases() == connectedPhases; }, 10s))
      << runningPhases().join(u' ').toStdString();

  // Ten minutes of traffic, polled each second.
  QDateTime now = QDateTime::currentDateTime();
  qint64 up = 0, down = 0;
  for (int second = 0; second < 600; ++second) {
    // The report carries running totals, so the counters only grow. Each second adds 20000 to
    // 67200 up and 150000 to 506000 down, rising over 60 and 90 steps and then starting again,
    // which gives the chart two uneven curves.
    up += 20000 + (second % 60) * 800;
    down += 150000 + (second % 90) * 4000;
    tunnel_->trafficReport = QStringLiteral("{\"up\": %1, \"down\": %2}").arg(up).arg(down);
    // tick() is given the time as an argument, so ten minutes of history pass without any real
    // waiting.
    testing::runTask(controller_->tick(now.addSecs(second)));
  }
  const QQuickItem* chart = find(QStringLiteral("trafficChart"));
  ASSERT_NE(chart, nullptr);
  const auto lineDrawn = [chart](const QImage& image) {
    // More than 200 pixels in the download line's colour are required, so that a few stray matches
    // inside the chart do not count as a line.
    return pixelsNear(image, chart, 0xFF3869ED) > 200;
  };
  const QImage connected = render(QStringLiteral("accelerate-connected-zh-light"), lineDrawn);
  EXPECT_TRUE(lineDrawn(connected)) << "no download line on the chart";
  controller_->setLanguage(AppLanguage::en);
  controller_->setThemeMode(ThemeChoice::dark);
  render(QStringLiteral("accelerate-connected-en-dark"));

  // A low window takes the compact sizes.
  view_->resize(430, 700);
  const QQuickItem* portal = find(QStringLiteral("portal"));
  ASSERT_NE(portal, nullptr);
  // 156 is the portal's compact height. It is waited for because the resize reaches the layout
  // through the event loop.
  EXPECT_TRUE(waitFor([portal] { return portal->height() == 156; }, 10s)) << portal->height();
  render(QStringLiteral("accelerate-compact-en-dark"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AcceleratePageSceneTest, NothingAnimatesWhileHiddenOrBehindAnotherPage) {
  load();
  QQuickItem* page = find(QStringLiteral("acceleratePage"));
  ASSERT_NE(page, nullptr);
  const auto motion = [page] { return page->property("motion").toBool(); };
  // The window is on the screen once its first exposure arrived.
  const QStringList pulseOnly{QStringLiteral("pulsePhase")};
  // Nothing is connected in this test, so the pulse is the only phase expected to run, the reverse
  // of the connected case.
  EXPECT_TRUE(waitFor([&] { return motion() && runningPhases() == pulseOnly; }, 10s))
      << runningPhases().join(u' ').toStdString();
  view_->hide();
  // Both conditions have to hold in the same check: the page reports no motion and no phase
  // anywhere in the scene is left running.
  EXPECT_TRUE(waitFor([&] { return !motion() && runningPhases().isEmpty(); }, 10s));
  view_->show();
  EXPECT_TRUE(waitFor([&] { return motion() && runningPhases() == pulseOnly; }, 10s));

  // The nodes page over the tabs stops them too; Escape closes it.
  QMetaObject::invokeMethod(find(QStringLiteral("shell")), "openNodes");
  EXPECT_TRUE(waitFor([&] { return !motion() && runningPhases().isEmpty(); }, 10s));
  render(QStringLiteral("nodes-over-accelerate"));
  // The page is closed by calling the frame's closePage function; no key is pressed here.
  QMetaObject::invokeMethod(find(QStringLiteral("shell")), "closePage");
  EXPECT_TRUE(waitFor(motion, 10s));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The desktop's preferences as a test sets them.
class SettableAppearance : public SystemAppearance {
 public:
  // The first value stays false on every call, so only reduced motion changes between the steps of
  // a test.
  void set(bool reducedMotion) { setValues(false, reducedMotion); }
};

TEST_F(AcceleratePageSceneTest, ReducedMotionStopsEveryDrawing) {
  // Kept to the end of the run: the scene's theme follows it until the scene goes.
  static SettableAppearance appearance;
  // The object is static and keeps its value if the test is repeated in the same process, so each
  // run sets its own starting point.
  appearance.set(false);
  // Starts from a copy of the installed context and replaces only the appearance, which keeps the
  // other entries, the controller among them, as they were.
  UiContext context = uiContext();
  context.appearance = &appearance;
  installUiContext(context);
  load();
  const QStringList pulseOnly{QStringLiteral("pulsePhase")};
  EXPECT_TRUE(waitFor([&] { return runningPhases() == pulseOnly; }, 10s));
  // The window stays visible and on the same page, so the preference is the only thing that can
  // stop the pulse. Setting it back shows that the scene follows it live in both directions.
  appearance.set(true);
  EXPECT_TRUE(waitFor([&] { return runningPhases().isEmpty(); }, 10s));
  appearance.set(false);
  EXPECT_TRUE(waitFor([&] { return runningPhases() == pulseOnly; }, 10s));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST(MaterialIcons, EveryNamedIconIsInTheCarriedFont) {
  // Loads the resource directly as a raw font, so no installed system font can supply a missing
  // glyph.
  const QRawFont font(QString::fromLatin1(kIconFontResource), 24);
  ASSERT_TRUE(font.isValid());
  for (const QString& name : materialIconNames()) {
    const QString glyph = materialIcon(name);
    // One UTF-16 unit means a code point below U+10000. A surrogate pair would have size 2, and
    // at(0) below would then test only half a character.
    ASSERT_EQ(glyph.size(), 1) << name.toStdString();
    EXPECT_TRUE(font.supportsCharacter(glyph.at(0))) << name.toStdString();
  }
}

// The family each CJK character of `text` is drawn with in `font`.
QStringList cjkGlyphFamilies(const QString& text, const QFont& font) {
  QStringList families;
  for (const QChar character : text) {
    // Skips Latin letters, digits and general punctuation, which may come from another family. The
    // CJK radicals begin at U+2E80; 加, at U+52A0, is kept.
    if (character.unicode() < 0x2E80) continue;
    // Each character gets a layout of its own, so a fallback font shows up for exactly the
    // character that needed it.
    QTextLayout layout(QString(character), font);
    layout.beginLayout();
    // Without a line the layout places no text, and glyphRuns() would return nothing.
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
  }
  return families;
}

TEST(InterfaceFonts, CarriedFontsAreStoredSoThatQtReadsThemInPlace) {
  for (const QString& path : {QString::fromLatin1(kIconFontResource),
                              QStringLiteral(":/Tervane/fonts/TervaneSansCJK-Regular.otf"),
                              QStringLiteral(":/Tervane/fonts/TervaneSansCJK-Bold.otf")}) {
    const QResource resource(path);
    // A path that does not exist has no compression to report either, so existence is asserted
    // before the algorithm is compared.
    ASSERT_TRUE(resource.isValid()) << path.toStdString();
    // Uncompressed resource data can be used where it lies in the binary, while compressed data
    // must first be unpacked into memory.
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << path.toStdString();
  }
}

TEST(InterfaceFonts, TheTextsChineseIsDrawnFromTheCarriedFontInEveryWeight) {
  QQmlEngine engine;
  // Must come before QGuiApplication::font() is read below, so that the test sees the fonts as the
  // app sets them up.
  AppHost::prepareEngine(engine);
  const S& texts = S::chinese();
  const QString sample = texts.appTitle() + texts.tabAccelerate() + texts.tabSpeed() +
                         texts.tabMe() + texts.stateLabel(TunnelState::connected) +
                         texts.stateLabel(TunnelState::connecting) + texts.speedPageTitle() +
                         texts.profilePageTitle();
  // DemiBold and ExtraBold have no file of their own in the list checked above, so they too must
  // resolve to the carried family and not to a system font.
  for (const QFont::Weight weight :
       {QFont::Normal, QFont::DemiBold, QFont::Bold, QFont::ExtraBold}) {
    QFont font = QGuiApplication::font();
    font.setWeight(weight);
    const QStringList families = cjkGlyphFamilies(sample, font);
    // With no glyphs at all the comparison below would be 0 == 0 and pass without having checked
    // anything.
    ASSERT_FALSE(families.isEmpty());
    // The number of matches must equal the number of glyph runs, so a single character drawn from
    // another family fails; the message lists the families used.
    EXPECT_EQ(families.count(QString::fromLatin1(kInterfaceCjkFamily)), families.size())
        << weight << ": " << families.join(u',').toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
