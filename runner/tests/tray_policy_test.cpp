// The tray's rules without a window: what "updateState" stores, the texts shown per state and
// language, the tooltip's cut, the menu, the close button and the quit sequence.
#include "tray_policy.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <ostream>
#include <vector>

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload must sit in the
// namespace of QString, which these macros open when Qt is built inside one. With it a failed
// comparison prints the text as UTF-8.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tervane::runner {

// Lookup on TrayState searches tervane::runner but not an unnamed namespace inside it, so this
// overload stays above the helpers instead of among them.
inline void PrintTo(const TrayState& state, std::ostream* out) {
  *out << "{" << state.lastState.toStdString() << ", \"" << state.nodeName.toStdString() << "\", "
       << (state.canConnect ? "canConnect" : "cannot connect") << ", "
       << (state.english ? "en" : "zh") << "}";
}

namespace {

QString u8(const char* text) {
  return QString::fromUtf8(text);
}

// The argument order differs from the struct: language comes second here, while TrayState holds
// canConnect before english. canConnect defaults to true, so a case has to pass false to see a
// disabled "Connect".
TrayState stateOf(const char* lastState, bool english, const char* node = "",
                  bool canConnect = true) {
  return {u8(lastState), u8(node), canConnect, english};
}

TEST(TrayUpdate, ReadsEachKeyByItsRule) {
  // Differs from the full map below in all four fields, so each expected value shows whether a key
  // was kept, reset or overwritten.
  const TrayState before{QStringLiteral("connected"), u8("日本 01"), true, true};
  struct Case {
    const char* name;
    QVariant argument;
    TrayState after;
  };
  const QVariantMap full{{"state", "connecting"},
                         {"nodeName", u8("香港 02")},
                         {"canConnect", false},
                         {"language", "zh"}};
  // An invalid QVariant, written {} in the cases, removes the key instead of storing an empty
  // value. That keeps "missing" apart from "wrong type", which applyUpdate treats differently.
  const auto with = [&full](const char* key, const QVariant& value) {
    QVariantMap map = full;
    if (value.isValid()) {
      map.insert(QString::fromLatin1(key), value);
    } else {
      map.remove(QString::fromLatin1(key));
    }
    return QVariant(map);
  };
  // A missing "state" resets to disconnected, but the number 2 keeps the earlier "connected". A
  // missing "canConnect" becomes false, while the text "false" keeps the earlier true, because
  // text is not converted to a bool. "language" is the one key whose absence keeps the old value,
  // and "EN" counts as not English because the comparison is exact.
  const Case cases[] = {
      {"all four", full, {QStringLiteral("connecting"), u8("香港 02"), false, false}},
      {"empty map", QVariantMap{}, {QStringLiteral("disconnected"), {}, false, true}},
      {"state missing",
       with("state", {}),
       {QStringLiteral("disconnected"), u8("香港 02"), false, false}},
      {"state not text",
       with("state", 2),
       {QStringLiteral("connected"), u8("香港 02"), false, false}},
      {"unknown state text",
       with("state", "paused"),
       {QStringLiteral("paused"), u8("香港 02"), false, false}},
      {"nodeName not text", with("nodeName", 7), {QStringLiteral("connecting"), {}, false, false}},
      {"canConnect missing",
       with("canConnect", {}),
       {QStringLiteral("connecting"), u8("香港 02"), false, false}},
      {"canConnect as text",
       with("canConnect", "false"),
       {QStringLiteral("connecting"), u8("香港 02"), true, false}},
      {"language en",
       with("language", "en"),
       {QStringLiteral("connecting"), u8("香港 02"), false, true}},
      {"language EN",
       with("language", "EN"),
       {QStringLiteral("connecting"), u8("香港 02"), false, false}},
      {"language missing",
       with("language", {}),
       {QStringLiteral("connecting"), u8("香港 02"), false, true}},
      {"language not text",
       with("language", true),
       {QStringLiteral("connecting"), u8("香港 02"), false, true}},
      {"no argument", QVariant(), before},
      {"text argument", QVariant(QStringLiteral("connected")), before},
      {"list argument", QVariantList{full}, before},
  };
  // applyUpdate takes the state by value, so each case starts from the same unchanged state.
  for (const auto& c : cases) {
    EXPECT_EQ(applyUpdate(before, c.argument), c.after) << c.name;
  }
}

TEST(TrayTexts, StatusToggleAndTooltipPerStateAndLanguage) {
  struct Case {
    TrayState state;
    const char* status;
    const char* toggle;
    bool toggleEnabled;
    const char* tooltip;
  };
  // canConnect matters only where the toggle would start a connection: connected with canConnect
  // false still offers an enabled "Disconnect". An unknown state such as "paused" reads as
  // disconnected. The tooltip carries the status only for connected, connecting and disconnecting;
  // failed and disconnected show the bare title.
  const Case cases[] = {
      {stateOf("connected", true, "Tokyo 1"), "Status: Connected \u00B7 Tokyo 1", "Disconnect",
       true, "Tervane Accelerator \u00B7 Status: Connected \u00B7 Tokyo 1"},
      {stateOf("connected", true, "", false), "Status: Connected", "Disconnect", true,
       "Tervane Accelerator \u00B7 Status: Connected"},
      {stateOf("connecting", true), "Status: Connecting\u2026", "Connecting\u2026", false,
       "Tervane Accelerator \u00B7 Status: Connecting\u2026"},
      {stateOf("disconnecting", true), "Status: Disconnecting\u2026", "Disconnecting\u2026", false,
       "Tervane Accelerator \u00B7 Status: Disconnecting\u2026"},
      {stateOf("failed", true), "Status: Failed", "Connect", true, "Tervane Accelerator"},
      {stateOf("disconnected", true), "Status: Disconnected", "Connect", true,
       "Tervane Accelerator"},
      {stateOf("disconnected", true, "", false), "Status: Disconnected", "Connect", false,
       "Tervane Accelerator"},
      {stateOf("paused", true), "Status: Disconnected", "Connect", true, "Tervane Accelerator"},
      {stateOf("connected", false, "日本 01"), "状态：已连接 \u00B7 日本 01", "断开加速", true,
       "泰梵网络加速器 \u00B7 状态：已连接 \u00B7 日本 01"},
      {stateOf("connected", false), "状态：已连接", "断开加速", true,
       "泰梵网络加速器 \u00B7 状态：已连接"},
      {stateOf("connecting", false), "状态：连接中\u2026", "连接中\u2026", false,
       "泰梵网络加速器 \u00B7 状态：连接中\u2026"},
      {stateOf("disconnecting", false), "状态：断开中\u2026", "断开中\u2026", false,
       "泰梵网络加速器 \u00B7 状态：断开中\u2026"},
      {stateOf("failed", false, "", false), "状态：连接失败", "开始加速", false, "泰梵网络加速器"},
      {stateOf("disconnected", false), "状态：未连接", "开始加速", true, "泰梵网络加速器"},
      // A node reported while not connected is not shown.
      {stateOf("connecting", false, "日本 01"), "状态：连接中\u2026", "连接中\u2026", false,
       "泰梵网络加速器 \u00B7 状态：连接中\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.lastState.toStdString() + (c.state.english ? " en" : " zh"));
    EXPECT_EQ(statusLine(c.state), u8(c.status));
    EXPECT_EQ(tooltipText(c.state), u8(c.tooltip));
    // Window visibility changes only the text of entry 3, so either value would do for the toggle
    // checked here.
    const auto menu = trayMenu(c.state, true);
    // Must be an ASSERT: with fewer entries menu[1] could be out of range. A failure leaves the
    // test at once, so the remaining cases do not run.
    ASSERT_EQ(menu.size(), 6);
    EXPECT_EQ(menu[1].command, TrayCommand::toggle);
    EXPECT_EQ(menu[1].text, u8(c.toggle));
    EXPECT_EQ(menu[1].enabled, c.toggleEnabled);
  }
}

TEST(TrayTexts, NodeNameThatIsNotWellFormedCountsAsEmpty) {
  TrayState state = stateOf("connected", true);
  // 0xD83C is a high surrogate and needs a low surrogate after it, but "J" follows. The name is
  // therefore not empty yet invalid UTF-16, and the separator has to disappear together with it.
  state.nodeName = QString(QChar(0xD83C)) + QStringLiteral("JP");
  EXPECT_EQ(statusLine(state), QStringLiteral("Status: Connected"));
}

TEST(TrayTexts, TitleAndIconFollowTheReport) {
  EXPECT_EQ(windowTitle(true), QStringLiteral("Tervane Accelerator"));
  EXPECT_EQ(windowTitle(false), u8("泰梵网络加速器"));
  // Only the exact text "connected" selects the connected icon; the states in between, a failure
  // and an unknown text all keep the default one.
  for (const char* state : {"disconnected", "connecting", "disconnecting", "failed", "paused"}) {
    EXPECT_FALSE(showsConnectedIcon(stateOf(state, true))) << state;
  }
  EXPECT_TRUE(showsConnectedIcon(stateOf("connected", true)));
}

TEST(TrayMenu, EntriesInOrderWithTheWindowItemByVisibility) {
  const TrayState state = stateOf("connected", true, "Tokyo 1");
  // Compares whole entries, so order, text and enabled flag are checked together. The {} entries
  // are separators: command none, no text, disabled.
  const QList<TrayMenuEntry> shown{
      {TrayCommand::status, u8("Status: Connected \u00B7 Tokyo 1"), false},
      {TrayCommand::toggle, QStringLiteral("Disconnect"), true},
      {},
      {TrayCommand::window, QStringLiteral("Hide Window"), true},
      {},
      {TrayCommand::quit, QStringLiteral("Quit Tervane Accelerator"), true},
  };
  EXPECT_EQ(trayMenu(state, true), shown);

  const auto hidden = trayMenu(stateOf("disconnected", false), false);
  // Guards the fixed indexes below: 0 is the status, 3 the window item and 5 the quit item, with
  // separators at 2 and 4.
  ASSERT_EQ(hidden.size(), 6);
  EXPECT_EQ(hidden[0], (TrayMenuEntry{TrayCommand::status, u8("状态：未连接"), false}));
  EXPECT_EQ(hidden[3], (TrayMenuEntry{TrayCommand::window, u8("显示主窗口"), true}));
  EXPECT_EQ(hidden[5], (TrayMenuEntry{TrayCommand::quit, u8("退出泰梵网络加速器"), true}));
  EXPECT_EQ(trayMenu(stateOf("disconnected", false), true)[3].text, u8("隐藏主窗口"));
  EXPECT_EQ(trayMenu(stateOf("disconnected", true), false)[3].text, QStringLiteral("Show Window"));
  // Pins the numeric command values at both ends of the range, so that reordering or renumbering
  // the enum shows up here.
  EXPECT_EQ(static_cast<int>(TrayCommand::status), 1001);
  EXPECT_EQ(static_cast<int>(TrayCommand::quit), 1004);
}

TEST(TrayTooltip, CutToTheLimitInCodeUnits) {
  // The pointer from data() is valid only until the end of this statement, which is enough because
  // stateOf copies the bytes into a QString before returning.
  const TrayState longName = stateOf("connected", true, QString(200, QChar(u'n')).toUtf8().data());
  // The text before the name takes 42 code units (19 + 3 + 17 + 3), so the full text has 242 and
  // the cut at 127 keeps 85 of the 200 letters.
  const QString full = QStringLiteral("Tervane Accelerator \u00B7 Status: Connected \u00B7 ") +
                       QString(200, QChar(u'n'));
  EXPECT_EQ(tooltipText(longName), full.left(127));

  const QString pair = QString::fromUtf8("\U0001F1EF");  // one character, two code units
  struct Case {
    QString text;
    QString cut;
  };
  // The limit counts code units, not characters. 125 letters plus the pair make exactly 127 and
  // stay whole; 126 plus the pair make 128, and the cut moves back to 126. With 127 letters before
  // the pair the cut falls in front of it, so nothing more is lost.
  const Case cases[] = {
      {QString(127, QChar(u'a')), QString(127, QChar(u'a'))},
      {QString(128, QChar(u'a')), QString(127, QChar(u'a'))},
      {QString(125, QChar(u'a')) + pair, QString(125, QChar(u'a')) + pair},
      // The pair would be split at 127: the whole character goes.
      {QString(126, QChar(u'a')) + pair, QString(126, QChar(u'a'))},
      {QString(126, QChar(u'a')) + pair + QStringLiteral("b"), QString(126, QChar(u'a'))},
      {QString(125, QChar(u'a')) + pair + QStringLiteral("b"), QString(125, QChar(u'a')) + pair},
      {QString(127, QChar(u'a')) + pair, QString(127, QChar(u'a'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutToUnits(c.text), c.cut) << c.text.size();
  }
}

TEST(TrayWindow, CloseButtonHidesOrQuits) {
  struct Case {
    bool quitRequested;
    bool trayAvailable;
    CloseAction action;
  };
  // A requested quit wins over the tray: once it is set the window closes whether or not an icon
  // is available. Before that, the tray alone decides between hiding and quitting.
  const Case cases[] = {
      {false, true, CloseAction::hide},
      {false, false, CloseAction::requestQuit},
      {true, true, CloseAction::close},
      {true, false, CloseAction::close},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closeAction(c.quitRequested, c.trayAvailable), c.action)
        << c.quitRequested << c.trayAvailable;
  }
}

// Drives a QuitFlow as the window's message loop would: the request at 0 ms, then the reply and
// the timer in the order of their times.
struct QuitRun {
  bool askedApp = false;
  // Time in milliseconds of the first final quit; stays empty when the sequence never ends.
  std::optional<int> endedAt;
  // Counted apart from endedAt so that a repeated final quit is noticed.
  int finalQuits = 0;
  bool timerStoppedByReply = false;
};

QuitRun runQuit(const char* lastState, bool channelReady, std::optional<int> replyAt) {
  QuitFlow flow;
  QuitRun run;
  // Stands in for the window's part in a final quit: it counts each one but keeps only the time of
  // the first.
  const auto take = [&](const QuitFlow::Steps& steps, int at) {
    if (!steps.finalQuit) return;
    ++run.finalQuits;
    if (!run.endedAt) run.endedAt = at;
  };
  const QuitFlow::Steps first = flow.requestQuit(u8(lastState), channelReady);
  run.askedApp = first.callPrepareQuit;
  take(first, 0);
  // A second request (the quit item again) changes nothing.
  take(flow.requestQuit(u8(lastState), channelReady), 0);
  // Without a question to the app the first request already held the final quit, and no timer was
  // started that could fire later.
  if (!run.askedApp) return run;

  const int timerAt = QuitFlow::kPrepareQuitMs;
  // A reply before the timer ends the sequence itself. Otherwise the timer does, and a late reply
  // is still delivered to show that it causes no second quit.
  if (replyAt && *replyAt < timerAt) {
    const QuitFlow::Steps reply = flow.prepareQuitAnswered();
    run.timerStoppedByReply = reply.stopTimer;
    take(reply, *replyAt);
    take(flow.timerFired(), timerAt);  // already stopped: nothing
  } else {
    take(flow.timerFired(), timerAt);
    if (replyAt) take(flow.prepareQuitAnswered(), *replyAt);
  }
  return run;
}

TEST(TrayQuit, AsksTheAppOnlyWhileConnectedAndEndsOnReplyOrAfterThreeSeconds) {
  struct Case {
    const char* lastState;
    bool channelReady;
    std::optional<int> replyAt;
    bool asksApp;
    int endsAt;
  };
  // The app is asked only for connected or connecting with a ready channel; the other cases end at
  // 0 ms. A reply at 1000 ms ends the run at 1000, while no reply, or one at 4500, leaves the end
  // to the timer at 3000.
  const Case cases[] = {
      {"disconnected", true, std::nullopt, false, 0},  {"failed", true, std::nullopt, false, 0},
      {"disconnecting", true, std::nullopt, false, 0}, {"connected", false, std::nullopt, false, 0},
      {"connected", true, 1000, true, 1000},           {"connecting", true, 10, true, 10},
      {"connected", true, std::nullopt, true, 3000},   {"connected", true, 4500, true, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lastState) +
                 (c.replyAt ? " reply " + std::to_string(*c.replyAt) : ""));
    const QuitRun run = runQuit(c.lastState, c.channelReady, c.replyAt);
    EXPECT_EQ(run.askedApp, c.asksApp);
    // An empty optional never equals a number, so a run that did not end fails here too.
    EXPECT_EQ(run.endedAt, c.endsAt);
    // Holds although runQuit sends a second request and, where the app was asked, delivers the
    // timer as well as the reply.
    EXPECT_EQ(run.finalQuits, 1);
    // The flow asks for the timer to be stopped only when the reply came first.
    EXPECT_EQ(run.timerStoppedByReply, c.asksApp && c.replyAt && *c.replyAt < 3000);
  }
}

TEST(TrayQuit, SessionEndQuitsWithoutAskingTheApp) {
  QuitFlow flow;
  flow.sessionEnding();
  EXPECT_TRUE(flow.quitRequested());
  // The session's end already counts as a quit request, so a later one returns no steps, even
  // while connected: no question to the app and no second sequence.
  EXPECT_EQ(flow.requestQuit(QStringLiteral("connected"), true), QuitFlow::Steps{});
  EXPECT_EQ(closeAction(flow.quitRequested(), true), CloseAction::close);
}

}  // namespace
}  // namespace tervane::runner
