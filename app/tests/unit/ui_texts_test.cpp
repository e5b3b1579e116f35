/*
 * Checks the wording of the user interface in Chinese and in English by calling text members on
 * both language instances and comparing the results with literals. Four of the tests pass Case
 * values to expectBoth, which runs one lambda against both instances, so a single row covers both
 * languages. The other three look at the instances themselves, at the translation of ready-made
 * messages and at phrases inside a longer warning. Apart from that warning, texts are compared in
 * full, so a changed space or punctuation mark in the wording has to be changed here too. Tests
 * about time pass fixed moments in, and no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <optional>

#include "core/app_messages.h"
#include "ui/texts/app_texts.h"

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace, where QString is declared. Without it a failed comparison would print the string as a
// container of separate characters. It writes UTF-8, so Chinese text is readable on a UTF-8
// terminal.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

// One expected text in both languages. Rows are filled by position, so the order of the fields
// matters: swapping the last two would still compile, as both are QString.
struct Case {
  // Added to the failure message. All rows of a table fail at the same source line, so this is
  // what tells them apart.
  const char* what;
  // Takes the instance as a parameter instead of capturing one, which lets expectBoth run the same
  // call twice, once for each language.
  std::function<QString(const S&)> text;
  QString chinese;
  QString english;
};

// Runs the row's call on both instances. It uses EXPECT rather than ASSERT, so a wrong Chinese
// text does not hide a wrong English one and the loops of the callers go on to their remaining
// rows.
void expectBoth(const Case& c) {
  EXPECT_EQ(c.text(S::chinese()), c.chinese) << c.what;
  EXPECT_EQ(c.text(S::english()), c.english) << c.what;
}

// The absent value for members taking an optional string. It is at namespace scope, like the id
// below, so lambdas with an empty capture list can use it, including those made by the CALL macro.
const std::optional<QString> none;
// The present counterpart. Given this value, userIdLabel must show 10086 in both languages; given
// the absent one, it shows a fetching or a pending text, depending on its second argument.
const std::optional<QString> id = QStringLiteral("10086");

TEST(Texts, TwoInstancesChosenByTheTruthValue) {
  // Addresses are compared, not contents: of() must hand out the very objects that chinese() and
  // english() return, false giving the Chinese one and true the English one. A function returning
  // a fresh but equal object would fail.
  EXPECT_EQ(&S::of(false), &S::chinese());
  EXPECT_EQ(&S::of(true), &S::english());
  // The flag has to agree with the instance, because the delete warning test below picks its
  // expected phrase by isEnglish().
  EXPECT_FALSE(S::chinese().isEnglish());
  EXPECT_TRUE(S::english().isEnglish());
}

// Covers members that insert a value into a sentence or choose the sentence by their argument.
// Where an argument is optional, both the present and the absent form have a row.
TEST(Texts, MembersWithArgumentsInBothLanguages) {
  // Mixes Chinese characters, a space and digits, to show that a node name is inserted
  // untranslated: the English text reads "Current: 东京 01". Lambdas using it need a capture, since
  // it is a local variable.
  const QString node = QStringLiteral("东京 01");
  // Numbers are inserted without digit grouping: 1234 routes, 12000 trips and 1500 MB, so
  // formatting them by locale with separators would fail. For latency, zero and absent differ: 38
  // gives "38 ms", 0 gives "<1 ms" and nullopt gives a dash. Jitter has no such lower bound, and 0
  // stays "0 ms". The names of the two languages read the same in both instances, while the system
  // choice is translated. In the sentences about binding and switching, an absent user ID becomes
  // the word for pending, leaving the rest of the sentence unchanged.
  const Case cases[] = {
      {"appTitle", [](const S& s) { return s.appTitle(); }, QStringLiteral("泰梵网络加速器"),
       QStringLiteral("Tervane Accelerator")},
      {"currentPrefix", [&](const S& s) { return s.currentPrefix(node); },
       QStringLiteral(" · 当前：东京 01"), QStringLiteral(" · Current: 东京 01")},
      {"testingSpeed", [](const S& s) { return s.testingSpeed(QStringLiteral("自动")); },
       QStringLiteral("自动 · 正在测速…"), QStringLiteral("自动 · Testing…")},
      {"noStableRoutes", [](const S& s) { return s.noStableRoutes(QStringLiteral("P")); },
       QStringLiteral("P · 暂无稳定线路"), QStringLiteral("P · No stable routes")},
      {"autoSelectSubtitle none", [](const S& s) { return s.autoSelectSubtitle(none); },
       QStringLiteral("按延迟挑最快，掉线自动切换"),
       QStringLiteral("Lowest latency & auto-failover")},
      {"autoSelectSubtitle node", [&](const S& s) { return s.autoSelectSubtitle(node); },
       QStringLiteral("按延迟挑最快，掉线自动切换 · 当前 东京 01"),
       QStringLiteral("Lowest latency & auto-failover · Current 东京 01")},
      {"autoSelectCurrent", [&](const S& s) { return s.autoSelectCurrent(node); },
       QStringLiteral("当前 东京 01"), QStringLiteral("Current 东京 01")},
      {"nodesSummary official", [](const S& s) { return s.nodesSummary(false, 1234); },
       QStringLiteral("1234 条稳定线路 · 按实测延迟排序"),
       QStringLiteral("1234 routes · Sorted by latency")},
      {"nodesSummary link", [](const S& s) { return s.nodesSummary(true, 3); },
       QStringLiteral("链接订阅 · 3 条稳定线路 · 按实测延迟排序"),
       QStringLiteral("URL Sub · 3 routes · Sorted by latency")},
      {"journeyCount", [](const S& s) { return s.journeyCount(12000); }, QStringLiteral("12000 次"),
       QStringLiteral("12000 trips")},
      {"languageLabel zh", [](const S& s) { return s.languageLabel(AppLanguage::zh); },
       QStringLiteral("简体中文"), QStringLiteral("简体中文")},
      {"languageLabel en", [](const S& s) { return s.languageLabel(AppLanguage::en); },
       QStringLiteral("English"), QStringLiteral("English")},
      {"languageLabel system", [](const S& s) { return s.languageLabel(AppLanguage::system); },
       QStringLiteral("跟随系统"), QStringLiteral("Follow System")},
      {"themeLabel system", [](const S& s) { return s.themeLabel(ThemeChoice::system); },
       QStringLiteral("跟随系统"), QStringLiteral("Follow System")},
      {"themeLabel light", [](const S& s) { return s.themeLabel(ThemeChoice::light); },
       QStringLiteral("浅色模式"), QStringLiteral("Light")},
      {"themeLabel dark", [](const S& s) { return s.themeLabel(ThemeChoice::dark); },
       QStringLiteral("深色模式"), QStringLiteral("Dark")},
      {"resetDateLabel", [](const S& s) { return s.resetDateLabel(QStringLiteral("D")); },
       QStringLiteral("重置日：D"), QStringLiteral("Resets: D")},
      {"usedQuota",
       [](const S& s) { return s.usedQuota(QStringLiteral("1.5 GB"), QStringLiteral("100 GB")); },
       QStringLiteral("已用 1.5 GB / 100 GB"), QStringLiteral("Used 1.5 GB / 100 GB")},
      {"remainingQuota", [](const S& s) { return s.remainingQuota(QStringLiteral("98.5 GB")); },
       QStringLiteral("剩余 98.5 GB"), QStringLiteral("98.5 GB left")},
      {"userIdLabel id", [](const S& s) { return s.userIdLabel(id, true); },
       QStringLiteral("用户 ID：10086"), QStringLiteral("User ID: 10086")},
      {"userIdLabel fetching", [](const S& s) { return s.userIdLabel(none, true); },
       QStringLiteral("正在获取用户 ID…"), QStringLiteral("Fetching User ID…")},
      {"userIdLabel pending", [](const S& s) { return s.userIdLabel(none, false); },
       QStringLiteral("用户 ID 待同步"), QStringLiteral("User ID pending")},
      {"secondsLeft", [](const S& s) { return s.secondsLeft(59); }, QStringLiteral("59 秒"),
       QStringLiteral("59s")},
      {"loginSubtitleBind id", [](const S& s) { return s.loginSubtitleBind(id); },
       QStringLiteral("为用户 ID 10086 绑定邮箱，保留现有账号和权益"),
       QStringLiteral("Bind email for User ID 10086 to keep your account and plan")},
      {"loginSubtitleBind none", [](const S& s) { return s.loginSubtitleBind(none); },
       QStringLiteral("为用户 ID 待同步 绑定邮箱，保留现有账号和权益"),
       QStringLiteral("Bind email for User ID pending to keep your account and plan")},
      {"loginSubtitleSwitch id", [](const S& s) { return s.loginSubtitleSwitch(id); },
       QStringLiteral("当前用户 ID：10086\n使用已绑定的邮箱切换账号"),
       QStringLiteral("Current User ID: 10086\nSwitch using your bound email")},
      {"loginSubtitleSwitch none", [](const S& s) { return s.loginSubtitleSwitch(none); },
       QStringLiteral("当前用户 ID：待同步\n使用已绑定的邮箱切换账号"),
       QStringLiteral("Current User ID: pending\nSwitch using your bound email")},
      {"noBoundEmailDialogBody id", [](const S& s) { return s.noBoundEmailDialogBody(id); },
       QStringLiteral(
           "用户 ID：10086 尚未绑定邮箱。切换后可能无法找回此账号，导致该用户的数据丢失。"
           "建议先绑定邮箱，再切换。"),
       QStringLiteral(
           "User ID: 10086 has no bound email. Switching away may lose access to this account.")},
      {"noBoundEmailDialogBody none", [](const S& s) { return s.noBoundEmailDialogBody(none); },
       QStringLiteral(
           "用户 ID：待同步 尚未绑定邮箱。切换后可能无法找回此账号，导致该用户的数据丢失。"
           "建议先绑定邮箱，再切换。"),
       QStringLiteral(
           "User ID: pending has no bound email. Switching away may lose access to this account.")},
      {"signOutDeviceBody", [](const S& s) { return s.signOutDeviceBody(QStringLiteral("PC")); },
       QStringLiteral("PC 将失去此账号的登录权限，本机不受影响。"),
       QStringLiteral("PC will lose access to this account. This device is unaffected.")},
      {"updatedAt", [](const S& s) { return s.updatedAt(QStringLiteral("2024-05-05")); },
       QStringLiteral("更新日期 2024-05-05"), QStringLiteral("Updated 2024-05-05")},
      {"currentVersionLabel",
       [](const S& s) { return s.currentVersionLabel(QStringLiteral("1.2.3")); },
       QStringLiteral("当前版本 1.2.3"), QStringLiteral("Version 1.2.3")},
      {"proxyTrafficCostHint", [](const S& s) { return s.proxyTrafficCostHint(1500); },
       QStringLiteral("经加速线路测速最多约消耗 1500 MB 流量"),
       QStringLiteral("Testing via proxy uses up to ~1500 MB quota")},
      {"latencyText", [](const S& s) { return s.latencyText(38); }, QStringLiteral("延迟 38 ms"),
       QStringLiteral("Ping 38 ms")},
      {"latencyText under a millisecond", [](const S& s) { return s.latencyText(0); },
       QStringLiteral("延迟 <1 ms"), QStringLiteral("Ping <1 ms")},
      {"latencyText none", [](const S& s) { return s.latencyText(std::nullopt); },
       QStringLiteral("延迟 — ms"), QStringLiteral("Ping — ms")},
      {"jitterText", [](const S& s) { return s.jitterText(0); }, QStringLiteral("抖动 0 ms"),
       QStringLiteral("Jitter 0 ms")},
      {"jitterText none", [](const S& s) { return s.jitterText(std::nullopt); },
       QStringLiteral("抖动 — ms"), QStringLiteral("Jitter — ms")},
      {"linkSubSummary",
       [](const S& s) { return s.linkSubSummary(QStringLiteral("sub.example.org"), 7); },
       QStringLiteral("sub.example.org · 7 条线路"), QStringLiteral("sub.example.org · 7 routes")},
  };
  // The lambdas that capture by reference read the local node name here, while it is still alive.
  for (const auto& c : cases) expectBoth(c);
}

// A case naming the member call it checks.
#define CALL(call) #call, [](const S& s) { return s.call; }

// Covers fixed texts and members that pick a text by an enum value or flags. The failure name of a
// row is the call itself as written, such as portalLabel(true, false), so no separate name has to
// be kept in step.
TEST(Texts, PageTextsAndEveryKeyOfKeyedMembers) {
  // CALL supplies the first two fields of a row, the name and the lambda, so just the two texts
  // follow it. Commas inside the parentheses of the call do not split the macro argument, which is
  // why two-argument calls work. Where two flags meet, the rows fix which one wins:
  // portalTooltip(true, true) speaks of switching, although its second flag alone gives the text
  // for stopping. The last-login prefix ends in two spaces, and the exact comparison keeps them.
  const Case cases[] = {
      // Shared.
      {CALL(reloadLink()), QStringLiteral("重新加载"), QStringLiteral("Reload")},
      {CALL(directionLabel(Direction::out)), QStringLiteral("出海"), QStringLiteral("Global")},
      {CALL(directionLabel(Direction::home)), QStringLiteral("回国"), QStringLiteral("Back to CN")},
      {CALL(legalTitle(LegalKind::privacy)), QStringLiteral("隐私政策"),
       QStringLiteral("Privacy Policy")},
      {CALL(legalTitle(LegalKind::terms)), QStringLiteral("使用条款"),
       QStringLiteral("Terms of Use")},
      // Accelerate page.
      {CALL(vpnUnsupportedNote()), QStringLiteral("此设备不支持 VPN 连接"),
       QStringLiteral("VPN is not supported on this device")},
      {CALL(modeLabel(ProxyMode::rule)), QStringLiteral("智能分流"), QStringLiteral("Smart")},
      {CALL(modeLabel(ProxyMode::global)), QStringLiteral("全局代理"), QStringLiteral("Global")},
      {CALL(modeLabel(ProxyMode::direct)), QStringLiteral("直连"), QStringLiteral("Direct")},
      {CALL(detailsTitle(DetailsTitle::preparing)), QStringLiteral("正在准备线路…"),
       QStringLiteral("Preparing routes…")},
      {CALL(detailsTitle(DetailsTitle::routesNotReady)), QStringLiteral("线路待就绪"),
       QStringLiteral("Routes not ready")},
      {CALL(detailsTitle(DetailsTitle::waitingForNetwork)), QStringLiteral("等待网络连接"),
       QStringLiteral("Waiting for network")},
      {CALL(detailsTitle(DetailsTitle::failed)), QStringLiteral("连接未成功"),
       QStringLiteral("Connection Failed")},
      {CALL(detailsTitle(DetailsTitle::tapToLaunch)), QStringLiteral("轻点启航"),
       QStringLiteral("Tap to Launch")},
      {CALL(detailsHint(DetailsHint::pleaseWait)), QStringLiteral("请稍候…"),
       QStringLiteral("Please wait…")},
      {CALL(detailsHint(DetailsHint::tapToStart)), QStringLiteral("点击泰梵或下方按钮，一键加速"),
       QStringLiteral("Tap tervane or button below to start VPN")},
      {CALL(detailsHint(DetailsHint::routesReadySoon)), QStringLiteral("线路就绪后即可开始加速"),
       QStringLiteral("Routes ready to accelerate")},
      {CALL(portalLabel(false, false)), QStringLiteral("线路准备中"),
       QStringLiteral("Preparing routes")},
      {CALL(portalLabel(true, true)), QStringLiteral("停止加速"),
       QStringLiteral("Stop acceleration")},
      {CALL(portalLabel(true, false)), QStringLiteral("开始加速"),
       QStringLiteral("Start acceleration")},
      {CALL(portalTooltip(true, true)), QStringLiteral("连接状态切换中"),
       QStringLiteral("Switching connection")},
      {CALL(portalTooltip(false, true)), QStringLiteral("点击火箭停止加速"),
       QStringLiteral("Tap rocket to stop")},
      {CALL(portalTooltip(false, false)), QStringLiteral("点击火箭开始加速"),
       QStringLiteral("Tap rocket to start")},
      {CALL(mainButtonLabel(TunnelState::disconnected)), QStringLiteral("点我加速"),
       QStringLiteral("Tap to Connect VPN")},
      {CALL(mainButtonLabel(TunnelState::connecting)), QStringLiteral("正在连接…"),
       QStringLiteral("Connecting VPN…")},
      {CALL(mainButtonLabel(TunnelState::connected)), QStringLiteral("断开加速"),
       QStringLiteral("Disconnect VPN")},
      {CALL(mainButtonLabel(TunnelState::disconnecting)), QStringLiteral("正在断开…"),
       QStringLiteral("Disconnecting…")},
      {CALL(mainButtonLabel(TunnelState::failed)), QStringLiteral("重新连接"),
       QStringLiteral("Retry VPN")},
      {CALL(nodeRowNote(NodeRowNote::directMode)), QStringLiteral("直连模式不经过节点"),
       QStringLiteral("Direct mode bypasses nodes")},
      {CALL(nodeRowNote(NodeRowNote::loadingRoutes)), QStringLiteral("正在加载线路…"),
       QStringLiteral("Loading routes…")},
      {CALL(nodeRowNote(NodeRowNote::loadFailed)), QStringLiteral("线路加载失败，请在“我的”查看"),
       QStringLiteral("Failed to load routes, check in Me")},
      // Nodes page.
      {CALL(pingAction()), QStringLiteral("测速"), QStringLiteral("Ping")},
      {CALL(directionFilterNote()),
       QStringLiteral("出海／回国仅筛选线路，点击下方节点后才会切换连接。"),
       QStringLiteral("Filters routes only; tap a node below to switch.")},
      {CALL(nodesPreparingRoutes()), QStringLiteral("线路准备中…"),
       QStringLiteral("Preparing routes…")},
      {CALL(latencyTimedOut()), QStringLiteral("超时"), QStringLiteral("Timeout")},
      // Login screen.
      {CALL(accountFormTitle(AccountFormMode::switchAccount)), QStringLiteral("切换已绑定邮箱"),
       QStringLiteral("Switch Email Account")},
      {CALL(accountFormTitle(AccountFormMode::bind)), QStringLiteral("绑定邮箱"),
       QStringLiteral("Bind Email")},
      {CALL(accountFormTitle(AccountFormMode::reset)), QStringLiteral("重置密码"),
       QStringLiteral("Reset Password")},
      {CALL(passwordFieldLabel(AccountFormMode::bind)), QStringLiteral("密码"),
       QStringLiteral("Password")},
      {CALL(passwordFieldLabel(AccountFormMode::reset)), QStringLiteral("新密码"),
       QStringLiteral("New Password")},
      {CALL(passwordVisibilityTooltip(true)), QStringLiteral("显示密码"),
       QStringLiteral("Show password")},
      {CALL(passwordVisibilityTooltip(false)), QStringLiteral("隐藏密码"),
       QStringLiteral("Hide password")},
      {CALL(sendingCode()), QStringLiteral("发送中…"), QStringLiteral("Sending…")},
      {CALL(noBoundEmailDialogCancel()), QStringLiteral("暂不切换"), QStringLiteral("Cancel")},
      {CALL(passwordResetNotice()), QStringLiteral("密码已重置，可使用新密码切换已绑定邮箱"),
       QStringLiteral("Password reset. Sign in with your new password.")},
      // Update row.
      {CALL(checkingForUpdates()), QStringLiteral("正在检查更新…"),
       QStringLiteral("Checking for updates…")},
      // Devices page.
      {CALL(lastLoginPrefix()), QStringLiteral("最近登录  "), QStringLiteral("Last login  ")},
      {CALL(signingOutDevice()), QStringLiteral("正在退出…"), QStringLiteral("Signing out…")},
      {CALL(signOutDeviceTitle()), QStringLiteral("退出此设备登录？"),
       QStringLiteral("Sign out this device?")},
      // Traffic panel.
      {CALL(trafficRateNote(true)), QStringLiteral("当前速率"), QStringLiteral("Current Rate")},
      {CALL(trafficRateNote(false)), QStringLiteral("加速后显示"),
       QStringLiteral("Shown when active")},
      // Subscriptions page.
      {CALL(loadingAppRoutes()), QStringLiteral("正在加载…"), QStringLiteral("Loading…")},
      {CALL(importAndUse()), QStringLiteral("导入并使用"), QStringLiteral("Import & Use")},
      {CALL(subscriptionFormatError()),
       QStringLiteral("请使用有效的 HTTPS 链接，订阅内容需为 Clash 格式并包含支持的线路。"),
       QStringLiteral("Enter a valid HTTPS URL returning Clash YAML with supported nodes.")},
      // Speed page.
      {CALL(speedPhaseLabel(SpeedPhase::latency, true)), QStringLiteral("测延迟中"),
       QStringLiteral("Latency")},
      {CALL(speedPhaseLabel(SpeedPhase::download, false)), QStringLiteral("下载中"),
       QStringLiteral("Downloading")},
      {CALL(speedPhaseLabel(SpeedPhase::upload, false)), QStringLiteral("上传中"),
       QStringLiteral("Uploading")},
      {CALL(speedPhaseLabel(SpeedPhase::idle, false)), QStringLiteral("准备就绪"),
       QStringLiteral("Ready")},
      {CALL(speedPhaseLabel(SpeedPhase::done, true)), QStringLiteral("下载"),
       QStringLiteral("Download")},
      {CALL(latencyMs()), QStringLiteral("延迟 ms"), QStringLiteral("Ping ms")},
      {CALL(directRoute()), QStringLiteral("本地直连"), QStringLiteral("Direct")},
      // Profile page.
      {CALL(monthlyQuotaBadge()), QStringLiteral("每月 80G"), QStringLiteral("80 GB / mo")},
      {CALL(resetNotRequired()), QStringLiteral("重置日：无需重置（不限量账号）"),
       QStringLiteral("Reset: Not required (Unlimited)")},
      {CALL(retryingQuota()), QStringLiteral("同步中…"), QStringLiteral("Syncing…")},
      {CALL(syncingQuota()), QStringLiteral("正在同步…"), QStringLiteral("Syncing…")},
      {CALL(manageDevices()), QStringLiteral("查看与管理账号设备"),
       QStringLiteral("View & manage signed-in devices")},
      {CALL(switchingReconnectsNote()), QStringLiteral("切换账号后，将自动断开并重新连接。"),
       QStringLiteral("Switching accounts will automatically reconnect.")},
      // Legal page.
      {CALL(legalLoadFailed()), QStringLiteral("协议加载失败，请重试"),
       QStringLiteral("Failed to load document, please retry")},
      // Journeys.
      {CALL(noJourneysHint()), QStringLiteral("下一次启航，会记录在这里"),
       QStringLiteral("Your next launch will be recorded here")},
      {CALL(downloadJourney()), QStringLiteral("下行旅程"), QStringLiteral("Download Traffic")},
  };
  // Rows are independent of one another, so new ones can be added at any place in the table.
  for (const auto& c : cases) expectBoth(c);
}

#undef CALL

// Messages reach appMessage as finished Chinese strings, and the string itself is the key for the
// translation. Editing one of the listed constants therefore has to keep it matched with its
// English sentence.
TEST(Texts, TheAppsOwnBannerMessagesFollowTheLanguageAndOthersStayAsTheyAre) {
  // The struct needs no name, as it is used for this array alone. The plain literals become
  // QString through Qt's implicit conversion, which reads them as UTF-8.
  const struct {
    // Serves as the input and also as the expected Chinese result, which is why there is no
    // separate field for the latter.
    QString message;
    // For the last three rows this equals the message: a text that is not recognised passes
    // through the English instance unchanged, even when it is Chinese, and an empty one stays
    // empty.
    QString english;
  } cases[] = {
      {messages::engineStopped, "The acceleration engine stopped, please connect again"},
      {messages::engineNotAnswering,
       "The acceleration engine is not answering, please retry later"},
      {messages::damagedRecords,
       "Some local records were damaged; the unreadable entries were skipped"},
      {messages::sessionUnread, "The saved account can't be read right now, please reload later"},
      {messages::sessionUndecodable, "The account details can't be read"},
      // The controller's other failures and the engine's texts are shown as they come.
      {"请等待当前操作完成", "请等待当前操作完成"},
      {"启动 Xray: exit status 1", "启动 Xray: exit status 1"},
      {"", ""},
  };
  // The streamed message identifies the failing row, since these rows carry no name of their own.
  for (const auto& c : cases) {
    EXPECT_EQ(S::english().appMessage(c.message), c.english) << c.message.toStdString();
    // The Chinese instance must return its input untouched, both for the constants and for foreign
    // texts.
    EXPECT_EQ(S::chinese().appMessage(c.message), c.message) << c.message.toStdString();
  }
}

// Fixes the rounding: the age is cut down to whole units of the largest unit that fits, never
// rounded up.
TEST(Texts, NodeListAgeInWholeUnits) {
  // The current moment is passed to the member as an argument, so the outcome does not depend on
  // when the test runs.
  const QDateTime now(QDate(2024, 5, 5), QTime(12, 0), Qt::LocalTime);
  struct Age {
    // Negative when the update lies after now, as with a clock that was set back.
    qint64 secondsAgo;
    const char* chinese;
    const char* english;
  };
  // The rows sit at the edges of the units. 59 seconds is still "just now" and 60 is one minute;
  // 59 * 60 + 59 = 3599 seconds gives 59 minutes; 61 minutes gives 1 hour with the rest dropped;
  // 24 * 3600 - 1 = 86399 seconds gives 23 hours; three days and 5 seconds gives 3 days. An update
  // one hour in the future reads as just updated, not as a negative age.
  const Age ages[] = {
      {-3600, "12 个节点 · 刚刚更新", "12 nodes · updated just now"},
      {59, "12 个节点 · 刚刚更新", "12 nodes · updated just now"},
      {60, "12 个节点 · 1 分钟前更新", "12 nodes · updated 1m ago"},
      {59 * 60 + 59, "12 个节点 · 59 分钟前更新", "12 nodes · updated 59m ago"},
      {61 * 60, "12 个节点 · 1 小时前更新", "12 nodes · updated 1h ago"},
      {24 * 3600 - 1, "12 个节点 · 23 小时前更新", "12 nodes · updated 23h ago"},
      {3 * 24 * 3600 + 5, "12 个节点 · 3 天前更新", "12 nodes · updated 3d ago"},
  };
  for (const auto& a : ages) {
    // The sign is flipped to go back in time: 60 becomes now minus one minute, while -3600 lands
    // one hour after now.
    const QDateTime updated = now.addSecs(-a.secondsAgo);
    // The temporary Case and its reference captures live until the call returns, and expectBoth
    // has run the lambda by then. The node count stays at 12, so the age is the one thing that
    // varies.
    expectBoth({"nodesUpdatedAgo", [&](const S& s) { return s.nodesUpdatedAgo(12, updated, now); },
                QString::fromUtf8(a.chinese), QString::fromUtf8(a.english)});
  }
}

// Both languages show minutes and a 24-hour clock, but pad differently: the Chinese date has no
// leading zeros in month and day, while the ISO-like English one has them.
TEST(Texts, DateTimeInLocalTime) {
  // The 59 seconds show that the display drops seconds instead of rounding: 09:07:59 must read
  // 09:07, not 09:08. The single-digit hour, month and day bring out the padding.
  const QDateTime morning(QDate(2024, 5, 5), QTime(9, 7, 59), Qt::LocalTime);
  // Two-digit month and day at the end of a year, where a shift by even one minute would change
  // the date and the year.
  const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59), Qt::LocalTime);
  // A time given in another zone is shown as the local clock reads it.
  const QDateTime elsewhere = morning.toTimeZone(QTimeZone(morning.offsetFromUtc() + 5 * 3600));
  // The third value is the same instant as the first, held at an offset five hours further east,
  // where its own clock reads 14:07. Expecting 09:07 proves that the member converts to local time
  // before formatting. The offset is derived from the local one, so the two differ whatever zone
  // the test machine is in.
  const Case cases[] = {
      {"morning", [&](const S& s) { return s.formatDateTime(morning); },
       QStringLiteral("2024年5月5日 09:07"), QStringLiteral("2024-05-05 09:07")},
      {"evening", [&](const S& s) { return s.formatDateTime(evening); },
       QStringLiteral("2024年12月31日 23:59"), QStringLiteral("2024-12-31 23:59")},
      {"elsewhere", [&](const S& s) { return s.formatDateTime(elsewhere); },
       QStringLiteral("2024年5月5日 09:07"), QStringLiteral("2024-05-05 09:07")},
  };
  for (const auto& c : cases) expectBoth(c);
}

// Looks for phrases instead of comparing the whole text, so the wording around them may change
// freely.
TEST(Texts, DeleteWarningNamesTheAddressAndOtherDevicesOnlyWithAnAddress) {
  // Pointers are used because the loop goes over the two existing instances, without needing
  // copies.
  for (const S* s : {&S::chinese(), &S::english()}) {
    const QString withEmail = s->deleteAccountConfirmBody(QStringLiteral("a@example.org"));
    // An empty address stands for an account without an email; the warning must then leave out the
    // claim about other devices.
    const QString ofDevice = s->deleteAccountConfirmBody(QString());
    // The search is case-sensitive, so the English phrase has to appear with its capital letter.
    const QString everyDevice =
        s->isEnglish() ? QStringLiteral("Every device") : QStringLiteral("所有设备");
    EXPECT_TRUE(withEmail.contains(QStringLiteral("a@example.org"))) << withEmail.toStdString();
    EXPECT_TRUE(withEmail.contains(everyDevice)) << withEmail.toStdString();
    // This check is only as good as the phrase: if the wording changed, it would pass for the
    // wrong reason. The positive check above uses the same phrase and would fail then.
    EXPECT_FALSE(ofDevice.contains(everyDevice)) << ofDevice.toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
