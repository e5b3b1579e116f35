// The notification-area icon with its menu, the runner's side of the tray channel, and the quit
// sequence. The decisions (texts, enabled items, what close and quit do) come from tray_policy;
// this class carries them out with the toolkit's icon, menu and timer.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "bridges/tray_channel/method_channel.h"
#include "tray_policy.h"

namespace tervane::runner {

class HostWindow;

class TrayHost : public QObject {
  Q_OBJECT

 public:
  // Installs the channel's runner handler and the window's close handler, and adds the icon
  // where the desktop has a notification area. Disconnected, it shows the application's window
  // icon (set before).
  TrayHost(HostWindow& window, std::shared_ptr<app::MethodChannel> channel,
           QObject* parent = nullptr);
  ~TrayHost() override;

  const TrayState& state() const { return state_; }
  bool iconShown() const { return icon_.isVisible(); }
  QuitFlow& quitFlow() { return quit_; }

  // The menu's quit item (also a close where there is no notification area).
  void requestQuit();

 signals:
  // The final quit: the window is gone and the event loop should end.
  void finished();

 private:
  QCoro::Task<QVariant> handleCall(app::MethodCall call);
  void refresh();
  void rebuildMenu();
  void command(TrayCommand which);
  void toggleConnection();
  void carryOut(const QuitFlow::Steps& steps);
  void finalQuit();
  bool allowClose();

  HostWindow& window_;
  std::shared_ptr<app::MethodChannel> channel_;
  TrayState state_;
  QuitFlow quit_;
  QTimer quitTimer_;
  QIcon defaultIcon_;
  QIcon connectedIcon_;
  QMenu menu_;
  QSystemTrayIcon icon_;
};

}  // namespace tervane::runner
