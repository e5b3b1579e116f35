/*
 * Turns the app's reports into what the tray shows, and quit events into steps for the caller.
 * applyUpdate yields the TrayState that the text, icon and menu functions read; tooltipText joins
 * windowTitle and statusLine and ends in cutToUnits. QuitFlow keeps three flags between calls: a
 * request either finishes at once or waits for a reply or the timer, and both paths meet in
 * finish. It starts no timer and calls no app itself.
 */
#include "tray_policy.h"

#include <QVariantMap>

namespace tervane::runner {

namespace {

// Checks the stored type because toString() would also convert a number: 2 would become the state
// "2".
bool isText(const QVariant& value) {
  return value.typeId() == QMetaType::QString;
}

QString pick(bool english, const char16_t* en, const char16_t* zh) {
  return QString::fromUtf16(english ? en : zh);
}

bool isChanging(const QString& state) {
  return state == u"connecting" || state == u"disconnecting";
}

}  // namespace

TrayState applyUpdate(TrayState state, const QVariant& argument) {
  if (argument.typeId() != QMetaType::QVariantMap) return state;
  const QVariantMap map = argument.toMap();

  const auto stateValue = map.constFind(QStringLiteral("state"));
  if (stateValue == map.constEnd()) {
    state.lastState = QStringLiteral("disconnected");
  } else if (isText(*stateValue)) {
    // Unknown text is stored as it is; the readers below treat it as disconnected.
    state.lastState = stateValue->toString();
  }

  const auto nodeValue = map.constFind(QStringLiteral("nodeName"));
  // Unlike the other keys, a value of the wrong type clears the name instead of keeping the old
  // one.
  state.nodeName =
      nodeValue != map.constEnd() && isText(*nodeValue) ? nodeValue->toString() : QString();

  const auto canConnectValue = map.constFind(QStringLiteral("canConnect"));
  if (canConnectValue == map.constEnd()) {
    state.canConnect = false;
  } else if (canConnectValue->typeId() == QMetaType::Bool) {
    state.canConnect = canConnectValue->toBool();
  }

  const auto languageValue = map.constFind(QStringLiteral("language"));
  if (languageValue != map.constEnd() && isText(*languageValue)) {
    state.english = languageValue->toString() == u"en";
  }
  return state;
}

QString windowTitle(bool english) {
  return pick(english, u"Tervane Accelerator", u"泰梵网络加速器");
}

QString statusLine(const TrayState& state) {
  const bool en = state.english;
  const QString& s = state.lastState;
  if (s == u"connected") {
    QString line = pick(en, u"Status: Connected", u"状态：已连接");
    // A name that is not well-formed text cannot be shown: it counts as empty.
    if (!state.nodeName.isEmpty() && state.nodeName.isValidUtf16()) {
      line += QStringLiteral(" \u00B7 ") + state.nodeName;
    }
    return line;
  }
  if (s == u"connecting") return pick(en, u"Status: Connecting\u2026", u"状态：连接中\u2026");
  if (s == u"disconnecting") {
    return pick(en, u"Status: Disconnecting\u2026", u"状态：断开中\u2026");
  }
  if (s == u"failed") return pick(en, u"Status: Failed", u"状态：连接失败");
  return pick(en, u"Status: Disconnected", u"状态：未连接");
}

QString tooltipText(const TrayState& state) {
  QString text = windowTitle(state.english);
  // Failed and disconnected add nothing, so their tooltip is the title alone.
  if (state.lastState == u"connected" || isChanging(state.lastState)) {
    text += QStringLiteral(" \u00B7 ") + statusLine(state);
  }
  return cutToUnits(text);
}

QString cutToUnits(const QString& text, qsizetype limit) {
  // Past this return the text is longer than the limit, so reading the unit at the cut stays in
  // range.
  if (text.size() <= limit) return text;
  qsizetype end = limit;
  // Half a pair would show as a broken character.
  if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
  return text.left(end);
}

bool showsConnectedIcon(const TrayState& state) {
  return state.lastState == u"connected";
}

QList<TrayMenuEntry> trayMenu(const TrayState& state, bool windowShown) {
  const bool en = state.english;
  // Starts disabled, and the two changing states leave it so: no click can interrupt a change.
  TrayMenuEntry toggle{TrayCommand::toggle, {}, false};
  if (state.lastState == u"connected") {
    toggle.text = pick(en, u"Disconnect", u"断开加速");
    toggle.enabled = true;
  } else if (state.lastState == u"connecting") {
    toggle.text = pick(en, u"Connecting\u2026", u"连接中\u2026");
  } else if (state.lastState == u"disconnecting") {
    toggle.text = pick(en, u"Disconnecting\u2026", u"断开中\u2026");
  } else {
    toggle.text = pick(en, u"Connect", u"开始加速");
    toggle.enabled = state.canConnect;
  }
  return {
      {TrayCommand::status, statusLine(state), false},
      toggle,
      {},
      {TrayCommand::window,
       windowShown ? pick(en, u"Hide Window", u"隐藏主窗口")
                   : pick(en, u"Show Window", u"显示主窗口"),
       true},
      {},
      {TrayCommand::quit, pick(en, u"Quit Tervane Accelerator", u"退出泰梵网络加速器"), true},
  };
}

CloseAction closeAction(bool quitRequested, bool trayAvailable) {
  if (quitRequested) return CloseAction::close;
  return trayAvailable ? CloseAction::hide : CloseAction::requestQuit;
}

QuitFlow::Steps QuitFlow::requestQuit(const QString& lastState, bool channelReady) {
  // Covers repeated requests and those after sessionEnding.
  if (quitRequested_) return {};
  quitRequested_ = true;
  if ((lastState == u"connected" || lastState == u"connecting") && channelReady) {
    // Records the timer that the caller starts on callPrepareQuit.
    timerSet_ = true;
    return {.callPrepareQuit = true};
  }
  return finish();
}

QuitFlow::Steps QuitFlow::prepareQuitAnswered() {
  if (!quitRequested_) return {};
  // A reply after the timer has ended the sequence gets empty steps from finish.
  return finish();
}

QuitFlow::Steps QuitFlow::timerFired() {
  // Ignores a timeout that arrives after a reply has already finished the quit.
  if (!timerSet_) return {};
  return finish();
}

void QuitFlow::sessionEnding() {
  // Sets only the flag, so a pending reply or timer can still perform the final quit.
  quitRequested_ = true;
}

QuitFlow::Steps QuitFlow::finish() {
  if (finalQuitDone_) return {};
  finalQuitDone_ = true;
  // Reads timerSet_ before it is cleared below. After a reply while connected both steps are set;
  // when disconnected, only finalQuit.
  Steps steps{.stopTimer = timerSet_, .finalQuit = true};
  timerSet_ = false;
  return steps;
}

}  // namespace tervane::runner
