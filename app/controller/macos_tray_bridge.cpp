/*
 * Passes controller changes out over a method channel and turns calls coming in on it into
 * controller actions. Once attached, each `changed` signal runs `_sync`, which builds the state
 * map, reduces it to a signature and sends it only if that differs from the last one. Incoming
 * calls reach `_handleNativeCall`; a toggle there alters the controller, whose signal leads back
 * to `_sync`. The controller is held weakly and tested before use, while the channel is shared.
 */
#include "controller/macos_tray_bridge.h"

#include <QStringList>
#include <utility>

#include "controller/accelerator_controller.h"
#include "core/domain/enums.h"

namespace tervane::app {

MacosTrayBridge::MacosTrayBridge(AcceleratorController& controller,
                                 std::shared_ptr<MethodChannel> channel, QObject* parent)
    : QObject(parent), controller_(&controller), channel_(std::move(channel)) {}

// The channel can outlive this object, and its handler captures `this`, so it has to be removed
// here.
MacosTrayBridge::~MacosTrayBridge() {
  detach();
}

void MacosTrayBridge::attach() {
  if (!enabled_ || attached_ || !controller_) return;
  // Set before the first `_sync`, which returns at once while this is false.
  attached_ = true;
  channel_->setHandler(ChannelSide::app,
                       [this](MethodCall call) { return _handleNativeCall(std::move(call)); });
  listener_ =
      connect(controller_.data(), &AcceleratorController::changed, this, [this] { _sync(); });
  _sync();
}

void MacosTrayBridge::detach() {
  // Lets the destructor follow an explicit `detach` without clearing the channel's handler a
  // second time.
  if (!attached_) return;
  attached_ = false;
  disconnect(listener_);
  channel_->setHandler(ChannelSide::app, {});
}

QString MacosTrayBridge::_nodeLabel() const {
  if (!controller_ || controller_->state() != TunnelState::connected) return {};
  if (const auto node = controller_->displayNode(); node && !node->name().isEmpty()) {
    return node->name();
  }
  // The display node can be missing or nameless; the name recorded when the connection began then
  // stands in.
  const auto active = controller_->activeConnection();
  if (!active || !active->is_object()) return {};
  const auto name = active->find("name");
  if (name == active->end() || name->is_null()) return {};
  // A name that is not a text is shown in its JSON form, so the number 5 reads "5".
  return QString::fromStdString(name->is_string() ? name->get<std::string>() : name->dump());
}

QVariantMap MacosTrayBridge::stateMap() const {
  if (!controller_) return {};
  const TunnelState state = controller_->state();
  // Connected counts as able to connect even when the controller is not ready, because the same
  // menu action then disconnects, and `toggle` allows that.
  return {
      {QStringLiteral("state"), enumName(state)},
      {QStringLiteral("nodeName"), _nodeLabel()},
      {QStringLiteral("canConnect"),
       state == TunnelState::connected || controller_->connectionReady()},
      {QStringLiteral("language"),
       controller_->isEnglish() ? QStringLiteral("en") : QStringLiteral("zh")},
  };
}

QCoro::Task<void> MacosTrayBridge::_sync() {
  if (!attached_) co_return;
  const QVariantMap state = stateMap();
  // Holds just the four values sent. A traffic update also raises `changed`, but it alters none of
  // them and so sends nothing.
  const QString signature =
      QStringList{
          state.value(QStringLiteral("state")).toString(),
          state.value(QStringLiteral("nodeName")).toString(),
          state.value(QStringLiteral("canConnect")).toBool() ? QStringLiteral("true")
                                                             : QStringLiteral("false"),
          state.value(QStringLiteral("language")).toString(),
      }
          .join(QLatin1Char('|'));
  if (signature == lastSignature_) co_return;
  // Stored before the call: a change announced while it is pending sends only a different state.
  lastSignature_ = signature;
  // The reply does not matter: a failed update is not repeated until the state changes again.
  auto updating = channel_->call(ChannelSide::app, QStringLiteral("updateState"), state);
  co_await std::move(updating);
}

QCoro::Task<QVariant> MacosTrayBridge::_handleNativeCall(MethodCall call) {
  // Both may go while a step waits.
  const QPointer<AcceleratorController> controller = controller_;
  // Steps after a wait use these locals, not the members, since the bridge itself may be gone. The
  // weak pointer turns null with the controller; the shared one keeps the channel alive.
  const std::shared_ptr<MethodChannel> channel = channel_;

  if (call.method == QStringLiteral("toggleConnection")) {
    if (!controller) co_return QVariant(true);
    auto toggling = controller->toggle();
    co_await std::move(toggling);
    // The error banner is in the main window: bring it up so that the failure is seen.
    if (controller && controller->error()) {
      auto showing = channel->call(ChannelSide::app, QStringLiteral("showWindow"));
      co_await std::move(showing);
    }
    co_return QVariant(true);
  }

  if (call.method == QStringLiteral("prepareQuit")) {
    // Connecting counts too, as that tunnel may still come up. The tunnel is called directly
    // because `toggle` does nothing while a change is running.
    if (controller && (controller->state() == TunnelState::connected ||
                       controller->state() == TunnelState::connecting)) {
      try {
        auto disconnecting = controller->tunnel().disconnect();
        co_await std::move(disconnecting);
      } catch (...) {
        // The runner quits anyway; the engine restores the network once the app is gone.
      }
    }
    co_return QVariant(true);
  }

  throw MissingMethodFailure(QStringLiteral("Unsupported tray method: ") + call.method);
}

}  // namespace tervane::app
