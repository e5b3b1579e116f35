// The frame around the pages: the selected tab, the error banner's close action, the one place
// where failures of page actions become the banner (`act`), the once-a-second timer that drives
// the controller while connected, and the app's lifecycle and locale notifications.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace tervane::app {

class AcceleratorController;

class HomeShellViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int tab READ tab WRITE selectTab NOTIFY tabChanged)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

 public:
  enum Tab { accelerateTab = 0, speedTab = 1, profileTab = 2 };

  // `controller` must outlive the frame. Starts the timer and listens to the application.
  explicit HomeShellViewModel(AcceleratorController& controller, QObject* parent = nullptr);
  ~HomeShellViewModel() override;

  int tab() const { return tab_; }
  // Selecting the profile tab also starts a quota refresh (not strict, not awaited).
  Q_INVOKABLE void selectTab(int tab);
  Q_INVOKABLE void dismissError();

  // Whether the frame is on screen; a hidden frame does no timed work.
  bool shown() const { return shown_; }
  void setShown(bool shown);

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
  // The accelerate page's elapsed time advances: a second passed while connected.
  void secondPassed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AcceleratorController& controller_;
  int tab_ = accelerateTab;
  bool shown_ = true;
  QTimer timer_;
};

}  // namespace tervane::app
