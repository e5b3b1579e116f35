// The app's start-up as the host program runs it: the stores, the controller over the engine's
// tunnel, its `init` (a failure goes to the banner and start-up goes on), then the scene, then the
// route reload in the background. The host owns what it built for the whole run.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class QQmlEngine;

namespace tervane::app {

class AcceleratorController;
class AppUpgrades;
class SystemAppearance;

class AppHost : public QObject {
  Q_OBJECT

 public:
  // The app's scene, for a QML engine prepared with `prepareEngine`.
  static QUrl sceneUrl();
  // Lets `engine` find the app's QML module in the resources, and gives the application the
  // interface's fonts (`installInterfaceFonts`).
  static void prepareEngine(QQmlEngine& engine);

  // Over the user's stores and the engine; the QApplication must exist.
  static std::unique_ptr<AcceleratorController> createController();

  explicit AppHost(std::unique_ptr<AcceleratorController> controller, QObject* parent = nullptr);
  ~AppHost() override;

  AcceleratorController& controller() { return *controller_; }
  // The update checker, once the start-up built it.
  AppUpgrades* upgrades() { return upgrades_.get(); }

  // Runs the start-up; `showScene` loads and shows the app's scene once the controller is ready
  // and installed for QML. Never fails: failures end in the banner.
  QCoro::Task<void> start(std::function<void()> showScene);

 signals:
  // The scene was handed over to `showScene`.
  void started();

 private:
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<AppUpgrades> upgrades_;
  std::unique_ptr<SystemAppearance> appearance_;
};

}  // namespace tervane::app
