// The app's side of the tray channel: keeps the runner's notification-area icon, tooltip and menu
// in step with the controller, and carries out the runner's two requests (toggle the connection
// from the menu; disconnect before the program quits). The home screen attaches it when it starts
// and detaches it when it ends.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "bridges/tray_channel/method_channel.h"

namespace tervane::app {

class AcceleratorController;

class MacosTrayBridge : public QObject {
  Q_OBJECT

 public:
  explicit MacosTrayBridge(
      AcceleratorController& controller,
      std::shared_ptr<MethodChannel> channel = MethodChannel::named(kTrayChannelName),
      QObject* parent = nullptr);
  ~MacosTrayBridge() override;

  // Installs the channel's handler and the controller listener and sends the state once; does
  // nothing while disabled or attached.
  void attach();
  void detach();

  bool enabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool attached() const noexcept { return attached_; }

  // The "updateState" argument for the controller as it is now.
  QVariantMap stateMap() const;
  // Sends the state when one of its values changed since the last send.
  QCoro::Task<void> _sync();
  // The node shown beside "connected": empty unless connected.
  QString _nodeLabel() const;
  // The runner's calls: "toggleConnection" and "prepareQuit" answer true; any other method is
  // not implemented.
  QCoro::Task<QVariant> _handleNativeCall(MethodCall call);

 private:
  QPointer<AcceleratorController> controller_;
  std::shared_ptr<MethodChannel> channel_;
  bool enabled_ = true;
  bool attached_ = false;
  std::optional<QString> lastSignature_;
  QMetaObject::Connection listener_;
};

}  // namespace tervane::app
