// The app's scene as the runner loads it, over an in-memory controller, in an offscreen window:
// it loads without a single QML warning, follows the controller's language and theme, shows the
// banner and switches tabs. Each state is rendered and written as a screenshot for review.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QRawFont>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "bridges/system_appearance/system_appearance.h"
#include "controller/accelerator_controller.h"
#include "core/failures.h"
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
#include "ui/theme/material_icons.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/view_models/home_shell_view_model.h"

namespace tervane::app {
namespace {

// Three nodes of the user's own subscription.
const char* const kLinkNodes =
    "proxies:\n"
    "  - {name: HK Trojan, type: trojan, server: hk.example.test, port: 443, password: p}\n"
    "  - {name: JP Trojan, type: trojan, server: jp.example.test, port: 443, password: p}\n"
    "  - {name: US Trojan, type: trojan, server: us.example.test, port: 443, password: p}\n";

class QmlSceneTest : public ::testing::Test {
 protected:
  explicit QmlSceneTest(bool withLinkNodes = false) {
    if (withLinkNodes) stores_.storeLinkSubscription(QString::fromUtf8(kLinkNodes), true);
    ControllerOptions options = testing::offlineControllerOptions();
    options.latencyProbe = [](QString host, int) -> QCoro::Task<std::optional<int>> {
      co_return host.startsWith(QStringLiteral("jp")) ? 38 : 95;
    };
    auto tunnel = std::make_unique<testing::MemoryTunnelBridge>();
    tunnel_ = tunnel.get();
    auto controller = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                              std::move(tunnel), options);
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    testing::runTask(controller_->init());
  }

  ~QmlSceneTest() override {
    scene_.close();
    host_.reset();
  }

  void load() {
    ASSERT_TRUE(scene_.load(AppHost::sceneUrl()));
    view_ = &scene_.view();
  }

  QImage render(const QString& name) { return scene_.render(name); }
  QQuickItem* find(const QString& objectName) const { return scene_.find(objectName); }
  // The names of the scene's stepped phases that move on now.
  QStringList runningPhases() const {
    QStringList names;
    for (const SteppedPhase* phase : scene_.root()->findChildren<SteppedPhase*>()) {
      if (phase->running()) names << phase->objectName();
    }
    return names;
  }
  static void wait(int milliseconds) { testing::SceneWindow::wait(milliseconds); }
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
  struct Case {
    AppLanguage language;
    ThemeChoice theme;
    QString name;
    QRgb background;
  };
  const Case cases[] = {
      {AppLanguage::zh, ThemeChoice::light, QStringLiteral("zh-light"), 0xFFF5F7FC},
      {AppLanguage::en, ThemeChoice::dark, QStringLiteral("en-dark"), 0xFF101722},
      {AppLanguage::zh, ThemeChoice::dark, QStringLiteral("zh-dark"), 0xFF101722},
      {AppLanguage::en, ThemeChoice::light, QStringLiteral("en-light"), 0xFFF5F7FC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    controller_->setLanguage(c.language);
    controller_->setThemeMode(c.theme);
    const QImage image = render(c.name);
    ASSERT_FALSE(image.isNull());
    // The page background between the header and the first panel.
    EXPECT_EQ(image.pixel(2, 300), c.background);
    // Texts with arguments follow the language too.
    const QQuickItem* stateLabel = find(QStringLiteral("stateLabel"));
    ASSERT_NE(stateLabel, nullptr);
    EXPECT_EQ(stateLabel->property("text").toString(),
              S::of(c.language == AppLanguage::en).stateLabel(TunnelState::disconnected));
    EXPECT_EQ(view_->title(), c.language == AppLanguage::en ? QStringLiteral("Tervane Accelerator")
                                                            : QStringLiteral("泰梵网络加速器"));
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, ShowsTheBannerAndTheOtherTabs) {
  load();
  controller_->fail(std::make_exception_ptr(StateFailure(QStringLiteral("请先断开连接"))));
  render(QStringLiteral("banner"));
  auto* frame = view_->rootObject()->findChild<HomeShellViewModel*>();
  ASSERT_NE(frame, nullptr);
  frame->selectTab(HomeShellViewModel::SpeedTab);
  render(QStringLiteral("speed-tab"));
  frame->selectTab(HomeShellViewModel::ProfileTab);
  render(QStringLiteral("profile-tab"));
  frame->dismissError();
  EXPECT_EQ(controller_->errorText(), QString());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, AServiceMessageWithMarkupIsDrawnLiterallyAndFetchesNothing) {
  testing::LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  const QString message = QStringLiteral("<b>线路</b>更新失败 <img src=\"") +
                          listener.url(QStringLiteral("/leak.png")) + QStringLiteral("\">");
  load();
  controller_->fail(std::make_exception_ptr(StateFailure(message)));
  render(QStringLiteral("banner-markup"));
  EXPECT_EQ(controller_->errorText(), message);
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());
  // A styled text's fetch arrives after any the banner would have made.
  const auto probe =
      scene_.showStyledText(QStringLiteral("<img src=\"") +
                            listener.url(QStringLiteral("/probe.png")) + QStringLiteral("\">"));
  ASSERT_NE(probe, nullptr);
  ASSERT_TRUE(testing::waitFor(
      [&listener] { return listener.paths().contains(QStringLiteral("/probe.png")); }));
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
  ASSERT_TRUE(testing::waitFor([this] { return !controller_->reloading(); }));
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
    EXPECT_FALSE(find(QStringLiteral("reloadLink"))->isVisible());
  }
  QMetaObject::invokeMethod(find(QStringLiteral("mainButton")), "clicked");
  EXPECT_TRUE(controller_->reloading());
  ASSERT_TRUE(testing::waitFor([this] { return !controller_->reloading(); }));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(QmlSceneTest, TheFirstFrameOpensTheUpdateDialogWhichCanBePutOff) {
  const auto update = AppUpdateInfo::fromJson(
      {{"versionNum", 200},
       {"version", "2.0.0"},
       {"downUrl", "https://example.test/get"},
       {"desc", "<h1>Faster</h1> <a href='https://example.test/'>more</a>"}},
      100);
  ASSERT_TRUE(update.has_value());
  AppUpgrades upgrades(
      PackageInfo{QStringLiteral("net.zandrivo.tervane"), QStringLiteral("1.0.0"),
                  QStringLiteral("100")},
      QStringLiteral("linux"),
      [update](qint64, QString, QString, QString) -> QCoro::Task<std::optional<AppUpdateInfo>> {
        co_return update;
      });
  installUiContext({controller_, &upgrades});
  load();

  UpdateDialogModel* model = nullptr;
  for (int i = 0; i < 200 && !model; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    model = view_->rootObject()->findChild<UpdateDialogModel*>();
    if (!model) {
      for (QObject* object : view_->rootObject()->findChildren<QObject*>()) {
        const QVariant shown = object->property("updateModel");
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
  for (int i = 0; i < 100 && upgrades.showing(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_FALSE(upgrades.showing());
  EXPECT_EQ(upgrades.dismissed(), 200);
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
  scene_.close();
}

class AcceleratePageSceneTest : public QmlSceneTest {
 protected:
  AcceleratePageSceneTest() : QmlSceneTest(true) {}

  // Pixels of `colour` (within a small slack) inside `item`'s area of `image`.
  static int pixelsNear(const QImage& image, const QQuickItem* item, QRgb colour) {
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    int count = 0;
    for (int y = int(area.top()); y < int(area.bottom()) && y < image.height(); ++y) {
      for (int x = int(area.left()); x < int(area.right()) && x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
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
  testing::runTask(controller_->measureNodes());
  load();
  QQuickItem* button = find(QStringLiteral("mainButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("text").toString(), QStringLiteral("点我加速"));
  EXPECT_TRUE(button->isEnabled());
  render(QStringLiteral("accelerate-ready-zh-light"));

  // The button's click reaches the controller.
  QMetaObject::invokeMethod(button, "clicked");
  for (int i = 0; i < 100 && controller_->state() != TunnelState::connected; ++i) wait(20);
  ASSERT_EQ(controller_->state(), TunnelState::connected);
  EXPECT_TRUE(tunnel_->calls.contains(QStringLiteral("connect")));
  EXPECT_EQ(button->property("text").toString(), QStringLiteral("断开加速"));
  // Connected, the flame and the journey streams move; the pulse rests.
  wait(50);
  QStringList moving = runningPhases();
  moving.sort();
  EXPECT_EQ(moving, (QStringList{QStringLiteral("exhaustPhase"), QStringLiteral("journeyPhase")}));

  // Ten minutes of traffic, polled each second.
  QDateTime now = QDateTime::currentDateTime();
  qint64 up = 0, down = 0;
  for (int second = 0; second < 600; ++second) {
    up += 20000 + (second % 60) * 800;
    down += 150000 + (second % 90) * 4000;
    tunnel_->trafficReport = QStringLiteral("{\"up\": %1, \"down\": %2}").arg(up).arg(down);
    testing::runTask(controller_->tick(now.addSecs(second)));
  }
  const QImage connected = render(QStringLiteral("accelerate-connected-zh-light"));
  const QQuickItem* chart = find(QStringLiteral("trafficChart"));
  ASSERT_NE(chart, nullptr);
  EXPECT_GT(pixelsNear(connected, chart, 0xFF3869ED), 200) << "no download line on the chart";
  controller_->setLanguage(AppLanguage::en);
  controller_->setThemeMode(ThemeChoice::dark);
  render(QStringLiteral("accelerate-connected-en-dark"));

  // A low window takes the compact sizes.
  view_->resize(430, 700);
  const QQuickItem* portal = find(QStringLiteral("portal"));
  ASSERT_NE(portal, nullptr);
  wait(50);
  EXPECT_EQ(portal->height(), 156);
  render(QStringLiteral("accelerate-compact-en-dark"));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AcceleratePageSceneTest, NothingAnimatesWhileHiddenOrBehindAnotherPage) {
  load();
  QQuickItem* page = find(QStringLiteral("acceleratePage"));
  ASSERT_NE(page, nullptr);
  // The window is on the screen once its first exposure arrived.
  wait(100);
  EXPECT_TRUE(page->property("motion").toBool());
  EXPECT_EQ(runningPhases(), QStringList{QStringLiteral("pulsePhase")});
  view_->hide();
  wait(20);
  EXPECT_FALSE(page->property("motion").toBool());
  EXPECT_EQ(runningPhases(), QStringList());
  view_->show();
  wait(20);
  EXPECT_TRUE(page->property("motion").toBool());
  EXPECT_EQ(runningPhases(), QStringList{QStringLiteral("pulsePhase")});

  // The nodes page over the tabs stops them too; Escape closes it.
  QMetaObject::invokeMethod(find(QStringLiteral("shell")), "openNodes");
  wait(400);
  EXPECT_FALSE(page->property("motion").toBool());
  EXPECT_EQ(runningPhases(), QStringList());
  render(QStringLiteral("nodes-over-accelerate"));
  QMetaObject::invokeMethod(find(QStringLiteral("shell")), "closePage");
  wait(400);
  EXPECT_TRUE(page->property("motion").toBool());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The desktop's preferences as a test sets them.
class SettableAppearance : public SystemAppearance {
 public:
  void set(bool reducedMotion) { setValues(false, reducedMotion); }
};

TEST_F(AcceleratePageSceneTest, ReducedMotionStopsEveryDrawing) {
  // Kept to the end of the run: the scene's theme follows it until the scene goes.
  static SettableAppearance appearance;
  appearance.set(false);
  UiContext context = uiContext();
  context.appearance = &appearance;
  installUiContext(context);
  load();
  wait(100);
  EXPECT_EQ(runningPhases(), QStringList{QStringLiteral("pulsePhase")});
  appearance.set(true);
  wait(20);
  EXPECT_EQ(runningPhases(), QStringList());
  appearance.set(false);
  wait(20);
  EXPECT_EQ(runningPhases(), QStringList{QStringLiteral("pulsePhase")});
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST(MaterialIcons, EveryNamedIconIsInTheCarriedFont) {
  const QRawFont font(QString::fromLatin1(kIconFontResource), 24);
  ASSERT_TRUE(font.isValid());
  for (const QString& name : materialIconNames()) {
    const QString glyph = materialIcon(name);
    ASSERT_EQ(glyph.size(), 1) << name.toStdString();
    EXPECT_TRUE(font.supportsCharacter(glyph.at(0))) << name.toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
