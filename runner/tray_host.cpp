#include "tray_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include "host_window.h"

namespace tervane::runner {
namespace {

constexpr char kConnectedIcon[] = ":/Tervane/runner/icons/tervane-connected.ico";

}  // namespace

TrayHost::TrayHost(HostWindow& window, std::shared_ptr<app::MethodChannel> channel, QObject* parent)
    : QObject(parent),
      window_(window),
      channel_(std::move(channel)),
      // The application's icon, shared rather than decoded again: its eight sizes take 300 KB.
      defaultIcon_(QGuiApplication::windowIcon()) {
  quitTimer_.setSingleShot(true);
  quitTimer_.setInterval(QuitFlow::kPrepareQuitMs);
  QObject::connect(&quitTimer_, &QTimer::timeout, this, [this] { carryOut(quit_.timerFired()); });

  channel_->setHandler(app::ChannelSide::runner,
                       [this](app::MethodCall call) { return handleCall(std::move(call)); });
  window_.setCloseHandler([this] { return allowClose(); });

  QObject::connect(&menu_, &QMenu::aboutToShow, this, &TrayHost::rebuildMenu);
  icon_.setContextMenu(&menu_);
  QObject::connect(
      &icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
          window_.showAndRaise();
        }
      });

  // The desktop session ends: go with it, without asking the app.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
    quit_.sessionEnding();
    icon_.hide();
  });

  refresh();
  // Where no notification area runs yet, the toolkit adds the icon once one appears.
  icon_.show();
}

TrayHost::~TrayHost() {
  // Both handlers capture this, and the channel and window can outlive the host, so they must be
  // cleared here.
  channel_->setHandler(app::ChannelSide::runner, {});
  window_.setCloseHandler({});
  quitTimer_.stop();
  icon_.hide();
}

QCoro::Task<QVariant> TrayHost::handleCall(app::MethodCall call) {
  if (call.method == QStringLiteral("updateState")) {
    state_ = applyUpdate(state_, call.argument);
    refresh();
    co_return QVariant(true);
  }
  if (call.method == QStringLiteral("minimizeToTray")) {
    window_.hide();
    co_return QVariant(true);
  }
  if (call.method == QStringLiteral("showWindow")) {
    window_.showAndRaise();
    co_return QVariant(true);
  }
  // Thrown inside a coroutine, so it reaches whoever awaits the task, not the code that called
  // handleCall.
  throw app::MissingMethodFailure(call.method);
}

void TrayHost::refresh() {
  const QString title = windowTitle(state_.english);
  if (QGuiApplication::applicationDisplayName() != title) {
    // The title bar adds a display name that differs from the title ("Tervane Accelerator —
    // 泰梵网络加速器"): the name follows the language, and the bar is written again with it.
    QGuiApplication::setApplicationDisplayName(title);
    window_.setTitle(QString());
  }
  window_.setTitle(title);
  // Decoded when first shown: an app that never connects does without its 300 KB.
  if (showsConnectedIcon(state_) && connectedIcon_.isNull()) {
    connectedIcon_ = QIcon(QString::fromLatin1(kConnectedIcon));
  }
  const bool connected = showsConnectedIcon(state_) && !connectedIcon_.isNull();
  icon_.setIcon(connected ? connectedIcon_ : defaultIcon_);
  icon_.setToolTip(tooltipText(state_));
}

void TrayHost::rebuildMenu() {
  // Also deletes the old actions, which the menu owns, together with their connections; otherwise
  // entries would pile up with each opening.
  menu_.clear();
  for (const TrayMenuEntry& entry : trayMenu(state_, window_.shownToUser())) {
    if (entry.command == TrayCommand::none) {
      menu_.addSeparator();
      continue;
    }
    QAction* action = menu_.addAction(entry.text);
    action->setEnabled(entry.enabled);
    const TrayCommand which = entry.command;
    QObject::connect(action, &QAction::triggered, this, [this, which] { command(which); });
  }
}

void TrayHost::command(TrayCommand which) {
  switch (which) {
    case TrayCommand::toggle:
      toggleConnection();
      break;
    case TrayCommand::window:
      if (window_.shownToUser()) {
        window_.hide();
      } else {
        window_.showAndRaise();
      }
      break;
    case TrayCommand::quit:
      requestQuit();
      break;
    case TrayCommand::status:
    case TrayCommand::none:
      break;
  }
}

// The channel is a parameter, not a capture: the lambda object dies after this statement, while
// parameters live in the coroutine frame.
void TrayHost::toggleConnection() {
  // No reply is awaited.
  [](std::shared_ptr<app::MethodChannel> channel) -> QCoro::Task<void> {
    auto calling = channel->call(app::ChannelSide::runner, QStringLiteral("toggleConnection"));
    co_await std::move(calling);
  }(channel_);
}

void TrayHost::requestQuit() {
  // Channel and window exist from construction on, hence the constant true.
  carryOut(quit_.requestQuit(state_.lastState, true));
}

void TrayHost::carryOut(const QuitFlow::Steps& steps) {
  if (steps.stopTimer) quitTimer_.stop();
  if (steps.callPrepareQuit) {
    // Started before the call because the coroutine runs at once: after an immediate reply, a
    // later start would leave the timer running.
    quitTimer_.start();
    // Any reply lets the program end; the host may be gone by then.
    [](QPointer<TrayHost> self, std::shared_ptr<app::MethodChannel> channel) -> QCoro::Task<void> {
      auto calling = channel->call(app::ChannelSide::runner, QStringLiteral("prepareQuit"));
      co_await std::move(calling);
      if (self) self->carryOut(self->quit_.prepareQuitAnswered());
    }(QPointer<TrayHost>(this), channel_);
  }
  if (steps.finalQuit) finalQuit();
}

void TrayHost::finalQuit() {
  // The window itself goes with the program, once the event loop has ended.
  icon_.hide();
  window_.hide();
  emit finished();
}

bool TrayHost::allowClose() {
  // Tray availability is asked anew at each close, as a notification area can come or go while the
  // program runs.
  switch (closeAction(quit_.quitRequested(), QSystemTrayIcon::isSystemTrayAvailable())) {
    case CloseAction::hide:
      window_.hide();
      return false;
    case CloseAction::requestQuit:
      requestQuit();
      return false;
    case CloseAction::close:
      break;
  }
  return true;
}

}  // namespace tervane::runner
