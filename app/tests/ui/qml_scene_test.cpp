// The app's scene as the runner loads it, over an in-memory controller, in an offscreen window:
// it loads without a single QML warning, follows the controller's language and theme, shows the
// banner and switches tabs. Each state is rendered and written as a screenshot for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/run_task.h"
#include "ui/app_host.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/view_models/home_shell_view_model.h"

namespace tervane::app {
namespace {

QStringList& warnings() {
  static QStringList list;
  return list;
}

void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  warnings().append(message);
  fprintf(stderr, "%s\n", qPrintable(message));
}

class QmlSceneTest : public ::testing::Test {
 protected:
  QmlSceneTest() {
    warnings().clear();
    previousHandler_ = qInstallMessageHandler(recordWarnings);
    ControllerOptions options;
    options.service.resolvers.clear();
    options.service.defaultOrigin = QUrl(QStringLiteral("https://127.0.0.1:9"));
    options.systemLocale = [] { return QStringLiteral("zh_CN"); };
    auto controller = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(), options);
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    testing::runTask(controller_->init());
  }

  ~QmlSceneTest() override {
    view_.reset();
    engine_.reset();
    host_.reset();
    qInstallMessageHandler(previousHandler_);
  }

  void load() {
    engine_ = std::make_unique<QQmlEngine>();
    AppHost::prepareEngine(*engine_);
    view_ = std::make_unique<QQuickView>(engine_.get(), nullptr);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(430, 890);
    view_->setSource(AppHost::sceneUrl());
    ASSERT_EQ(view_->status(), QQuickView::Ready);
    view_->show();
  }

  // Renders the scene as it is now and writes it under `name`.
  QImage render(const QString& name) {
    // Colour changes fade; let them end.
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    QImage image = view_->grabWindow();
    const QString folder = QString::fromUtf8(TERVANE_ARTIFACT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/scene-") + name + QStringLiteral(".png"));
    return image;
  }

  QQuickItem* find(const QString& objectName) const {
    return view_->rootObject()->findChild<QQuickItem*>(objectName);
  }

  testing::MemoryLocalStore stores_;
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickView> view_;
  QtMessageHandler previousHandler_ = nullptr;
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

TEST_F(QmlSceneTest, TheFirstFrameOpensTheUpdateDialogWhichCanBePutOff) {
  const auto update = AppUpdateInfo::fromJson(
      {{"versionNum", 200}, {"version", "2.0.0"}, {"downUrl", "https://example.test/get"}}, 100);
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

  model->later();
  for (int i = 0; i < 100 && upgrades.showing(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_FALSE(upgrades.showing());
  EXPECT_EQ(upgrades.dismissed(), 200);
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
  view_.reset();
  engine_.reset();
}

}  // namespace
}  // namespace tervane::app

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
