// The app's scene from the keyboard, over an in-memory controller with a link subscription, in an
// offscreen window: the first focus, the Tab order, the arrow keys inside the mode choice and the
// tabs, and the focus of a pushed page opened with Enter and closed with Escape.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "controller/accelerator_controller.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/app_host.h"
#include "ui/qml_types/ui_context.h"
#include "ui/scene_window.h"
#include "ui/texts/app_texts.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/view_models/home_shell_view_model.h"

namespace tervane::app {
namespace {

const char* const kLinkNodes =
    "proxies:\n"
    "  - {name: HK Trojan, type: trojan, server: hk.example.test, port: 443, password: p}\n"
    "  - {name: JP Trojan, type: trojan, server: jp.example.test, port: 443, password: p}\n";

class KeyboardSceneTest : public ::testing::Test {
 protected:
  KeyboardSceneTest() {
    stores_.storeLinkSubscription(QString::fromUtf8(kLinkNodes), true);
    auto controller = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    testing::runTask(controller_->init());
  }

  ~KeyboardSceneTest() override {
    scene_.close();
    host_.reset();
  }

  // Loads the scene and waits for the first focus, which follows the first frame.
  void load() {
    show();
    ASSERT_TRUE(testing::waitFor([this] { return focused() == find("mainButton"); }))
        << "the first focus is not the main button";
  }

  void show() {
    ASSERT_TRUE(scene_.load(AppHost::sceneUrl()));
    view_ = &scene_.view();
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_));
  }

  QQuickItem* find(const char* objectName) const {
    return scene_.find(QString::fromLatin1(objectName));
  }
  QQuickItem* focused() const { return view_->activeFocusItem(); }
  QString focusedText() const {
    return focused() ? focused()->property("text").toString() : QString();
  }
  void key(Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view_, which, modifiers);
    testing::SceneWindow::wait(50);
  }
  // Tab until the focus is on `item`; false when a round of the window's controls passes first.
  bool tabTo(const QQuickItem* item) {
    for (int i = 0; i < 30 && focused() != item; ++i) key(Qt::Key_Tab);
    return focused() == item;
  }
  HomeShellViewModel* frame() const {
    return view_->rootObject()->findChild<HomeShellViewModel*>();
  }

  testing::MemoryLocalStore stores_;
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  testing::SceneWindow scene_{QStringLiteral("keyboard-")};
  QQuickView* view_ = nullptr;
};

TEST_F(KeyboardSceneTest, TabGoesRoundAndShiftTabComesBack) {
  load();
  QQuickItem* mainButton = find("mainButton");
  key(Qt::Key_Tab);
  QQuickItem* next = focused();
  ASSERT_NE(next, mainButton);
  EXPECT_EQ(focusedText(), S::chinese().modeLabel(controller_->mode()));
  key(Qt::Key_Backtab);
  EXPECT_EQ(focused(), mainButton);
  key(Qt::Key_Backtab);
  EXPECT_EQ(focused(), find("portal"));
  key(Qt::Key_Tab);
  EXPECT_TRUE(tabTo(mainButton));
  EXPECT_TRUE(mainButton->property("visualFocus").toBool());
  scene_.render(QStringLiteral("main-button-ring"));
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warningText().toStdString();
}

// The arrow keys choose a neighbour inside a group and stop at its ends.
TEST_F(KeyboardSceneTest, ArrowKeysMoveWithinTheModeChoiceAndTheTabs) {
  load();
  key(Qt::Key_Tab);
  ASSERT_EQ(controller_->mode(), ProxyMode::rule);
  struct Step {
    Qt::Key key;
    ProxyMode mode;
  };
  const Step modeSteps[] = {{Qt::Key_Left, ProxyMode::rule},
                            {Qt::Key_Right, ProxyMode::global},
                            {Qt::Key_Right, ProxyMode::direct},
                            {Qt::Key_Right, ProxyMode::direct},
                            {Qt::Key_Up, ProxyMode::global}};
  for (const Step& step : modeSteps) {
    key(step.key);
    ASSERT_TRUE(testing::waitFor([&] { return controller_->mode() == step.mode; }))
        << "after key " << step.key;
    EXPECT_EQ(focusedText(), S::chinese().modeLabel(step.mode));
  }

  // One Tab stop for the whole group: the next Tab leaves it.
  key(Qt::Key_Tab);
  EXPECT_EQ(focused(), find("nodeRow"));

  HomeShellViewModel* shell = frame();
  ASSERT_NE(shell, nullptr);
  QQuickItem* firstTab = nullptr;
  for (int i = 0; i < 30 && !firstTab; ++i) {
    key(Qt::Key_Tab);
    if (focusedText() == S::chinese().tabAccelerate()) firstTab = focused();
  }
  ASSERT_NE(firstTab, nullptr) << "Tab never reached the tabs";
  const struct {
    Qt::Key key;
    int tab;
  } tabSteps[] = {{Qt::Key_Left, HomeShellViewModel::AccelerateTab},
                  {Qt::Key_Right, HomeShellViewModel::SpeedTab},
                  {Qt::Key_Right, HomeShellViewModel::ProfileTab},
                  {Qt::Key_Right, HomeShellViewModel::ProfileTab},
                  {Qt::Key_Left, HomeShellViewModel::SpeedTab}};
  for (const auto& step : tabSteps) {
    key(step.key);
    EXPECT_EQ(shell->tab(), step.tab) << "after key " << step.key;
  }
  EXPECT_EQ(focusedText(), S::chinese().tabSpeed());
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warningText().toStdString();
}

// Enter opens the nodes page on its back button; Escape closes it and the focus is back on the
// row; the same from the nodes page's subscribe action one page deeper.
TEST_F(KeyboardSceneTest, PushedPagesTakeTheFocusAndGiveItBack) {
  load();
  QQuickItem* row = find("nodeRow");
  ASSERT_TRUE(tabTo(row));
  auto* stack = find("pageStack");
  ASSERT_NE(stack, nullptr);
  key(Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return stack->property("depth").toInt() == 2; }));
  EXPECT_TRUE(testing::waitFor([&] {
    return focused() && focused()->inherits("QQuickToolButton");
  })) << "the focus is not on the back button";

  QQuickItem* back = focused();
  key(Qt::Key_Tab);
  QQuickItem* subscribe = focused();
  EXPECT_EQ(subscribe->objectName(), QStringLiteral("subscribeAction"));
  key(Qt::Key_Space);
  ASSERT_TRUE(testing::waitFor([&] { return stack->property("depth").toInt() == 3; }));
  key(Qt::Key_Escape);
  ASSERT_TRUE(testing::waitFor([&] { return stack->property("depth").toInt() == 2; }));
  EXPECT_EQ(focused(), subscribe);

  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), back);
  key(Qt::Key_Escape);
  ASSERT_TRUE(testing::waitFor([&] { return stack->property("depth").toInt() == 1; }));
  EXPECT_EQ(focused(), row);
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warningText().toStdString();
}

// The update dialog after the first frame takes the focus on its main action; Tab reaches its
// other button; Escape puts the update off and the focus is back on the main button.
TEST_F(KeyboardSceneTest, TheUpdateDialogTakesTheFocusAndGivesItBack) {
  const auto offering = testing::upgradesOffering("Faster");
  ASSERT_NE(offering, nullptr);
  AppUpgrades& upgrades = *offering;
  installUiContext({controller_, &upgrades});
  show();
  ASSERT_TRUE(testing::waitFor([&] { return upgrades.showing(); }));
  UpdateDialogModel* model = nullptr;
  for (QObject* object : view_->rootObject()->findChildren<QObject*>()) {
    const QVariant shown = object->property("updateModel");
    if (shown.isValid() && !model) model = shown.value<UpdateDialogModel*>();
  }
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->backDismissible());
  ASSERT_TRUE(testing::waitFor([&] { return focusedText() == model->mainText(); }))
      << "the focus is on '" << focusedText().toStdString() << "'";
  key(Qt::Key_Tab);
  EXPECT_EQ(focusedText(), model->laterText());
  key(Qt::Key_Escape);
  ASSERT_TRUE(testing::waitFor([&] { return !upgrades.showing(); }));
  EXPECT_EQ(upgrades.dismissed(), 200);
  EXPECT_TRUE(testing::waitFor([&] { return focused() == find("mainButton"); }))
      << "the focus is on '" << focusedText().toStdString() << "'";
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warningText().toStdString();
  scene_.close();
}

}  // namespace
}  // namespace tervane::app
