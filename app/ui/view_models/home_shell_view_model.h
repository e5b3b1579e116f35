// The frame around the pages: the selected tab, the error banner's close action, the one place
// where failures of page actions become the banner (`act`), the once-a-second timer that drives
// the controller while connected (shown or hidden), and the app's lifecycle and locale
// notifications.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

namespace tervane::app {

class AcceleratorController;
class AppUpgrades;
class MacosTrayBridge;
class UpdateDialogModel;

class HomeShellViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(HomeShellModel)
  Q_PROPERTY(int tab READ tab WRITE selectTab NOTIFY tabChanged)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
  // The window the frame is in; while one is set, `shown` follows whether it is on screen.
  Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

 public:
  enum Tab { AccelerateTab = 0, SpeedTab = 1, ProfileTab = 2 };
  Q_ENUM(Tab)

  // `controller` (and `upgrades`, when given) must outlive the frame. Starts the timer, listens
  // to the application and attaches the notification-area bridge; the frame shows the update
  // checker's messages and dialogs.
  explicit HomeShellViewModel(AcceleratorController& controller, AppUpgrades* upgrades = nullptr,
                              QObject* parent = nullptr);
  // The frame of the scene: over the controller and update checker the host installed.
  explicit HomeShellViewModel(QObject* parent = nullptr);
  ~HomeShellViewModel() override;

  int tab() const { return tab_; }
  // Selecting the profile tab also starts a quota refresh (not strict, not awaited).
  Q_INVOKABLE void selectTab(int tab);
  Q_INVOKABLE void dismissError();

  // Whether the frame is on screen; a hidden frame draws nothing, its timed work goes on.
  bool shown() const { return shown_; }
  void setShown(bool shown);

  QWindow* window() const { return window_; }
  // Follows `window`'s exposure: hidden, minimised or unmapped, the frame is not shown.
  void setWindow(QWindow* window);

  // The view drew its first frame: the automatic update check, once, if the frame is shown.
  Q_INVOKABLE void firstFrameDrawn();

  // Runs `action`; a failure goes to the controller's banner. Never fails.
  void act(std::function<QCoro::Task<void>()> action);

  // What the timer does each second (public so that tests can fire it).
  void timerFired(const QDateTime& now);
  // The app came back to the foreground: the tunnel's real state, then the network.
  void applicationActivated();
  // The operating system's languages changed.
  void localeChanged();

 signals:
  void tabChanged();
  void shownChanged();
  void windowChanged();
  // The accelerate page's elapsed time advances: a second passed while connected.
  void secondPassed();
  // A short message at the bottom of the frame, for 4 seconds.
  void messageShown(const QString& text);
  // Open the update dialog over `model` (owned by the frame until it closes).
  void updateDialogRequested(tervane::app::UpdateDialogModel* model);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AcceleratorController& controller_;
  AppUpgrades* upgrades_ = nullptr;
  std::unique_ptr<MacosTrayBridge> tray_;
  bool firstFrameSeen_ = false;
  int tab_ = AccelerateTab;
  bool shown_ = true;
  QPointer<QWindow> window_;
  QTimer timer_;
};

}  // namespace tervane::app
