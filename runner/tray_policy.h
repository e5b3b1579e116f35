// What the runner's notification-area icon shows and does, as pure functions over the state the
// app last reported: reading "updateState", the tooltip and menu texts in both languages, which
// menu entries are enabled, what the window's close button does, and the quit sequence. The
// window code only carries these out with the toolkit's tray icon, menu and timer.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace tervane::runner {

// What the app last reported over the tray channel.
struct TrayState {
  QString lastState = QStringLiteral("disconnected");
  QString nodeName;
  bool canConnect = false;
  bool english = false;

  bool operator==(const TrayState&) const = default;
};

// The state after an "updateState" call with `argument`; keys that are missing or of another
// type follow the channel's rules, and an argument that is not a map changes nothing.
TrayState applyUpdate(TrayState state, const QVariant& argument);

// The tooltip holds at most this many UTF-16 code units.
constexpr qsizetype kTooltipLimit = 127;

QString windowTitle(bool english);
QString statusLine(const TrayState& state);
// The title, plus the status line while connected or changing.
QString tooltipText(const TrayState& state);
// `text` cut to at most `limit` UTF-16 code units, never inside a surrogate pair.
QString cutToUnits(const QString& text, qsizetype limit = kTooltipLimit);
// The connected icon while connected (when it could be loaded), else the default one.
bool showsConnectedIcon(const TrayState& state);

enum class TrayCommand { none = 0, status = 1001, toggle = 1002, window = 1003, quit = 1004 };

struct TrayMenuEntry {
  TrayCommand command = TrayCommand::none;  // none: a separator
  QString text;
  bool enabled = false;

  bool operator==(const TrayMenuEntry&) const = default;
};

// The context menu, built anew each time it opens. `windowShown`: visible and not minimised.
QList<TrayMenuEntry> trayMenu(const TrayState& state, bool windowShown);

// What a click on the window's close button does.
enum class CloseAction {
  hide,         // keep running in the notification area
  requestQuit,  // no notification area to come back from: quit as the menu's quit item does
  close,        // quit was requested: let the window close
};
CloseAction closeAction(bool quitRequested, bool trayAvailable);

// The quit sequence. The app gets the chance to disconnect first ("prepareQuit") when it reported
// "connected" or "connecting"; any reply to that call, or the timer's end, performs the final quit,
// which happens once.
class QuitFlow {
 public:
  static constexpr int kPrepareQuitMs = 3000;

  // What the window must do now.
  struct Steps {
    bool callPrepareQuit = false;  // call "prepareQuit" and start the timer (kPrepareQuitMs)
    bool stopTimer = false;        // the timer runs and is no longer needed
    bool finalQuit = false;        // remove the icon if added, destroy the window

    bool operator==(const Steps&) const = default;
  };

  // The quit item (or a close without a tray). `channelReady`: channel and window exist.
  Steps requestQuit(const QString& lastState, bool channelReady);
  // Any reply to "prepareQuit": success, error or not implemented.
  Steps prepareQuitAnswered();
  Steps timerFired();
  // The desktop session ends: the program goes with it, without asking the app.
  void sessionEnding();

  bool quitRequested() const noexcept { return quitRequested_; }
  bool timerSet() const noexcept { return timerSet_; }
  bool finalQuitDone() const noexcept { return finalQuitDone_; }

 private:
  Steps finish();

  bool quitRequested_ = false;
  bool timerSet_ = false;
  bool finalQuitDone_ = false;
};

}  // namespace tervane::runner
