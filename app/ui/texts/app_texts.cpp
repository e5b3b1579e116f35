/*
 * Supplies the user-visible wording of the app in Chinese and English through two shared,
 * immutable text objects, one per language. Callers obtain an object from S::of and ask it for a
 * text. Most methods hand both wordings to pick, Chinese first and English second, while sentences
 * whose word order differs between the languages branch on english_ instead. Methods that take an
 * enum, a flag or an optional turn application state into a label, and several reuse another
 * method's text so that the same state reads alike in different places. Nothing here stores state
 * between calls, so a language change means using the other object.
 */
#include "ui/texts/app_texts.h"

#include "core/app_messages.h"

namespace tervane::app {
namespace {

// Pads with zeros to a minimum width of two in base 10: 7 becomes "07" and 12 stays "12". The
// width is a minimum, so a longer number is not cut. formatDateTime relies on this for clock
// fields and for the English month and day.
QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The object is a function-local static: it is built on the first call, C++ guarantees that
// concurrent first calls construct it once, and the returned reference stays valid until static
// destruction at program exit. Callers may therefore keep the reference, but it stays bound to
// Chinese.
const S& S::chinese() {
  static const S texts(false);
  return texts;
}

// Counterpart of chinese() with the flag set to true, and with the same lifetime. Both objects can
// exist side by side, so texts of the two languages can be requested independently.
const S& S::english() {
  static const S texts(true);
  return texts;
}

// Selects between the two shared objects and creates no new one after their first use. Code that
// keeps the returned reference across a language change goes on reading the old language, so it
// has to call this again with the new flag.
const S& S::of(bool english) {
  return english ? S::english() : S::chinese();
}

QString S::appTitle() const {
  return pick(QStringLiteral("泰梵网络加速器"), QStringLiteral("Tervane Accelerator"));
}

QString S::tabAccelerate() const {
  return pick(QStringLiteral("加速"), QStringLiteral("Accelerate"));
}

// The Chinese word is the same one pingAction uses, but the English differs ("Speed" here, "Ping"
// there), so the two methods cannot be merged.
QString S::tabSpeed() const {
  return pick(QStringLiteral("测速"), QStringLiteral("Speed"));
}

QString S::tabMe() const {
  return pick(QStringLiteral("我的"), QStringLiteral("Me"));
}

QString S::close() const {
  return pick(QStringLiteral("关闭"), QStringLiteral("Close"));
}

QString S::scrollPage() const {
  return pick(QStringLiteral("滚动页面"), QStringLiteral("Scroll page"));
}

QString S::speedPageTitle() const {
  return pick(QStringLiteral("网络测速"), QStringLiteral("Speed Test"));
}

// Delegates to the tab's text so that the page heading and the tab leading to it cannot drift
// apart in either language.
QString S::profilePageTitle() const {
  return tabMe();
}

// The disconnected case breaks out to the return below the switch, which also catches a value
// outside the listed enumerators. With no default label, compilers that check enum switches can
// warn when a new TunnelState is added without a text. The other enum methods here follow the same
// pattern, each with its own fallback wording.
QString S::stateLabel(TunnelState state) const {
  switch (state) {
    case TunnelState::connecting:
      return pick(QStringLiteral("正在连接…"), QStringLiteral("Connecting…"));
    case TunnelState::connected:
      return pick(QStringLiteral("已启航"), QStringLiteral("Connected"));
    case TunnelState::disconnecting:
      return pick(QStringLiteral("正在断开…"), QStringLiteral("Disconnecting…"));
    case TunnelState::failed:
      return pick(QStringLiteral("连接未成功"), QStringLiteral("Connection Failed"));
    case TunnelState::disconnected:
      break;
  }
  return pick(QStringLiteral("未加速"), QStringLiteral("Disconnected"));
}

QString S::reloadLink() const {
  return pick(QStringLiteral("重新加载"), QStringLiteral("Reload"));
}

QString S::cancel() const {
  return pick(QStringLiteral("取消"), QStringLiteral("Cancel"));
}

QString S::autoSelect() const {
  return pick(QStringLiteral("自动选择"), QStringLiteral("Auto Select"));
}

// Direction::out is the fallback, so a value other than home reads as "Global". That English word
// is also what modeLabel returns for ProxyMode::global, although the Chinese texts differ; the two
// must not be told apart by their English label.
QString S::directionLabel(Direction direction) const {
  switch (direction) {
    case Direction::home:
      return pick(QStringLiteral("回国"), QStringLiteral("Back to CN"));
    case Direction::out:
      break;
  }
  return pick(QStringLiteral("出海"), QStringLiteral("Global"));
}

QString S::downloadLabel() const {
  return pick(QStringLiteral("下载"), QStringLiteral("Download"));
}

QString S::uploadLabel() const {
  return pick(QStringLiteral("上传"), QStringLiteral("Upload"));
}

QString S::bindEmail() const {
  return pick(QStringLiteral("绑定邮箱"), QStringLiteral("Bind Email"));
}

QString S::switchEmailAccount() const {
  return pick(QStringLiteral("切换已绑定邮箱"), QStringLiteral("Switch Email Account"));
}

// Privacy is the fallback: a kind other than terms gets the privacy title.
QString S::legalTitle(LegalKind kind) const {
  switch (kind) {
    case LegalKind::terms:
      return pick(QStringLiteral("使用条款"), QStringLiteral("Terms of Use"));
    case LegalKind::privacy:
      break;
  }
  return pick(QStringLiteral("隐私政策"), QStringLiteral("Privacy Policy"));
}

QString S::subscriptionsPageTitle() const {
  return pick(QStringLiteral("线路订阅"), QStringLiteral("Subscriptions"));
}

QString S::devicesPageTitle() const {
  return pick(QStringLiteral("登录设备"), QStringLiteral("Devices"));
}

QString S::journeysPageTitle() const {
  return pick(QStringLiteral("连接记录"), QStringLiteral("History"));
}

QString S::vpnUnsupportedNote() const {
  return pick(QStringLiteral("此设备不支持 VPN 连接"),
              QStringLiteral("VPN is not supported on this device"));
}

QString S::connectionModeHeading() const {
  return pick(QStringLiteral("连接模式"), QStringLiteral("Connection Mode"));
}

// Rule mode is the fallback and reads "Smart". The label is display text, so its wording can
// change without touching the ProxyMode value it describes.
QString S::modeLabel(ProxyMode mode) const {
  switch (mode) {
    case ProxyMode::global:
      return pick(QStringLiteral("全局代理"), QStringLiteral("Global"));
    case ProxyMode::direct:
      return pick(QStringLiteral("直连"), QStringLiteral("Direct"));
    case ProxyMode::rule:
      break;
  }
  return pick(QStringLiteral("智能分流"), QStringLiteral("Smart"));
}

// Also serves as the title that detailsTitle returns for its preparing case, so an edit here
// changes both places.
QString S::preparingRoutes() const {
  return pick(QStringLiteral("正在准备线路…"), QStringLiteral("Preparing routes…"));
}

// Two cases borrow existing texts: preparing uses preparingRoutes(), and failed uses
// stateLabel(TunnelState::failed), which keeps the failure title equal to the state label. The
// fallback is the invitation to launch.
QString S::detailsTitle(DetailsTitle title) const {
  switch (title) {
    case DetailsTitle::preparing:
      return preparingRoutes();
    case DetailsTitle::routesNotReady:
      return pick(QStringLiteral("线路待就绪"), QStringLiteral("Routes not ready"));
    case DetailsTitle::waitingForNetwork:
      return pick(QStringLiteral("等待网络连接"), QStringLiteral("Waiting for network"));
    case DetailsTitle::serviceUnreachable:
      return pick(QStringLiteral("无法连接服务"), QStringLiteral("Service unreachable"));
    case DetailsTitle::failed:
      return stateLabel(TunnelState::failed);
    case DetailsTitle::tapToLaunch:
      break;
  }
  return pick(QStringLiteral("轻点启航"), QStringLiteral("Tap to Launch"));
}

// Gives the longer line that goes with a details title, but the two enums are separate and nothing
// here ties a hint to its title. The caller has to choose a matching pair, for instance
// serviceUnreachable in both. The fallback is the text about routes becoming ready.
QString S::detailsHint(DetailsHint hint) const {
  switch (hint) {
    case DetailsHint::pleaseWait:
      return pick(QStringLiteral("请稍候…"), QStringLiteral("Please wait…"));
    case DetailsHint::tapToStart:
      return pick(QStringLiteral("点击泰梵或下方按钮，一键加速"),
                  QStringLiteral("Tap tervane or button below to start VPN"));
    case DetailsHint::serviceUnreachable:
      return pick(
          QStringLiteral("暂时连不上泰梵服务，请检查网络后重新加载"),
          QStringLiteral("Can't reach the Tervane service. Check your network, then reload."));
    case DetailsHint::routesReadySoon:
      break;
  }
  return pick(QStringLiteral("线路就绪后即可开始加速"),
              QStringLiteral("Routes ready to accelerate"));
}

// Joins the items with a middle dot after the prefix: the items "DNS" and "IPv6" give
// "Leak-protected: DNS · IPv6". The items are inserted as given, so they must already be in the
// right language. An empty list leaves the bare prefix, so a caller wanting no line in that case
// must not ask for one.
QString S::leakProtected(const QStringList& items) const {
  return pick(QStringLiteral("已防泄漏："), QStringLiteral("Leak-protected: ")) +
         items.join(QStringLiteral(" · "));
}

// Same layout as leakProtected, but reports items for which a leak was found. The lists are not
// compared between these methods, so keeping an item out of two lines at once is up to the caller.
QString S::leakDetected(const QStringList& items) const {
  return pick(QStringLiteral("检测到泄漏："), QStringLiteral("Leak detected: ")) +
         items.join(QStringLiteral(" · "));
}

// The third leak outcome: the check itself did not pass, which is worded apart from a detected
// leak. The prefix and separator work as in leakProtected.
QString S::leakCheckFailed(const QStringList& items) const {
  return pick(QStringLiteral("防泄漏检查未通过："), QStringLiteral("Leak check incomplete: ")) +
         items.join(QStringLiteral(" · "));
}

// The order of the tests matters: readiness is checked first and hides the connection state. With
// ready false and connected true the result is "Preparing routes", and "Stop acceleration" appears
// only once both are true.
QString S::portalLabel(bool ready, bool connected) const {
  if (!ready) return pick(QStringLiteral("线路准备中"), QStringLiteral("Preparing routes"));
  if (connected) return pick(QStringLiteral("停止加速"), QStringLiteral("Stop acceleration"));
  return pick(QStringLiteral("开始加速"), QStringLiteral("Start acceleration"));
}

// A transition outranks the connected flag, so while inProgress is true the tooltip offers neither
// start nor stop, whichever value connected has at that moment.
QString S::portalTooltip(bool inProgress, bool connected) const {
  if (inProgress)
    return pick(QStringLiteral("连接状态切换中"), QStringLiteral("Switching connection"));
  if (connected)
    return pick(QStringLiteral("点击火箭停止加速"), QStringLiteral("Tap rocket to stop"));
  return pick(QStringLiteral("点击火箭开始加速"), QStringLiteral("Tap rocket to start"));
}

// Settled states name the action that a press would take, so connected reads "Disconnect VPN" and
// failed reads "Retry VPN", while the two transitional states name the progress. This is why the
// texts cannot simply come from stateLabel, even though the Chinese progress wordings match it.
QString S::mainButtonLabel(TunnelState state) const {
  switch (state) {
    case TunnelState::connecting:
      return pick(QStringLiteral("正在连接…"), QStringLiteral("Connecting VPN…"));
    case TunnelState::disconnecting:
      return pick(QStringLiteral("正在断开…"), QStringLiteral("Disconnecting…"));
    case TunnelState::connected:
      return pick(QStringLiteral("断开加速"), QStringLiteral("Disconnect VPN"));
    case TunnelState::failed:
      return pick(QStringLiteral("重新连接"), QStringLiteral("Retry VPN"));
    case TunnelState::disconnected:
      break;
  }
  return pick(QStringLiteral("点我加速"), QStringLiteral("Tap to Connect VPN"));
}

QString S::manualNode() const {
  return pick(QStringLiteral("手动节点"), QStringLiteral("Manual Node"));
}

// The unreachable case goes through detailsTitle so that the node row and the details title
// describe the same outage in the same words. The fallback is the load failure, which sends the
// user to the "Me" tab; its wording has to follow tabMe() if that label changes.
QString S::nodeRowNote(NodeRowNote note) const {
  switch (note) {
    case NodeRowNote::directMode:
      return pick(QStringLiteral("直连模式不经过节点"),
                  QStringLiteral("Direct mode bypasses nodes"));
    case NodeRowNote::loadingRoutes:
      return pick(QStringLiteral("正在加载线路…"), QStringLiteral("Loading routes…"));
    case NodeRowNote::serviceUnreachable:
      return detailsTitle(DetailsTitle::serviceUnreachable);
    case NodeRowNote::loadFailed:
      break;
  }
  return pick(QStringLiteral("线路加载失败，请在“我的”查看"),
              QStringLiteral("Failed to load routes, check in Me"));
}

// The result starts with a separator, so it is meant to follow other text. It can also be passed
// as the prefix of testingSpeed or noStableRoutes: " · Current: A" then becomes " · Current: A ·
// Testing…".
QString S::currentPrefix(const QString& nodeName) const {
  return pick(QStringLiteral(" · 当前："), QStringLiteral(" · Current: ")) + nodeName;
}

// Appends to the given prefix and brings its own separator. An empty prefix therefore yields text
// that starts with " · ".
QString S::testingSpeed(const QString& prefix) const {
  return prefix + pick(QStringLiteral(" · 正在测速…"), QStringLiteral(" · Testing…"));
}

QString S::noStableRoutes(const QString& prefix) const {
  return prefix + pick(QStringLiteral(" · 暂无稳定线路"), QStringLiteral(" · No stable routes"));
}

// A standalone form without the leading separator, unlike the fragment that autoSelectSubtitle
// appends to its sentence.
QString S::autoSelectCurrent(const QString& currentNode) const {
  return pick(QStringLiteral("当前 "), QStringLiteral("Current ")) + currentNode;
}

// The current node is added only when the optional holds a value. An optional holding an empty
// string still counts as present and leaves the " · Current " marker with nothing after it, so "no
// node" must be passed as an empty optional.
QString S::autoSelectSubtitle(const std::optional<QString>& currentNode) const {
  QString text = pick(QStringLiteral("按延迟挑最快，掉线自动切换"),
                      QStringLiteral("Lowest latency & auto-failover"));
  if (currentNode) {
    text += pick(QStringLiteral(" · 当前 "), QStringLiteral(" · Current ")) + *currentNode;
  }
  return text;
}

// The source part is present only for a link subscription. With true and 12 the English result is
// "URL Sub · 12 routes · Sorted by latency"; with false it starts at "12". The text promises an
// order by latency but does no sorting, so the list shown with it must already be sorted that way.
QString S::nodesSummary(bool fromLinkSubscription, int count) const {
  const QString source = fromLinkSubscription
                             ? pick(QStringLiteral("链接订阅 · "), QStringLiteral("URL Sub · "))
                             : QString();
  return source + QString::number(count) +
         pick(QStringLiteral(" 条稳定线路 · 按实测延迟排序"),
              QStringLiteral(" routes · Sorted by latency"));
}

QString S::nodesPageTitle() const {
  return pick(QStringLiteral("选择节点"), QStringLiteral("Select Node"));
}

QString S::subscribeAction() const {
  return pick(QStringLiteral("订阅"), QStringLiteral("Subscribe"));
}

QString S::pingAction() const {
  return pick(QStringLiteral("测速"), QStringLiteral("Ping"));
}

// Tells the user that the direction filter leaves the connection alone. If choosing a direction
// ever starts switching routes, this text has to change with it.
QString S::directionFilterNote() const {
  return pick(QStringLiteral("出海／回国仅筛选线路，点击下方节点后才会切换连接。"),
              QStringLiteral("Filters routes only; tap a node below to switch."));
}

QString S::orChooseManually() const {
  return pick(QStringLiteral("或手动指定"), QStringLiteral("Or choose manually"));
}

// Reads the same as preparingRoutes() in English but uses a different Chinese phrase, which is why
// it has its own method.
QString S::nodesPreparingRoutes() const {
  return pick(QStringLiteral("线路准备中…"), QStringLiteral("Preparing routes…"));
}

QString S::noRoutesInDirection() const {
  return pick(QStringLiteral("当前方向暂无稳定线路"),
              QStringLiteral("No stable routes in this direction"));
}

QString S::latencyTimedOut() const {
  return pick(QStringLiteral("超时"), QStringLiteral("Timeout"));
}

// The unit carries its own spacing: 5 gives "5s" in English and "5 秒", with a space, in Chinese.
QString S::secondsLeft(int seconds) const {
  return QString::number(seconds) + pick(QStringLiteral(" 秒"), QStringLiteral("s"));
}

// Replaces a missing ID with a lowercase "pending", because the result is embedded in the middle
// of longer sentences by the login subtitles and the no-email dialog body. An empty but present
// string is returned as it is, so absence must be expressed by an empty optional.
QString S::userIdOrPending(const std::optional<QString>& userId) const {
  return userId ? *userId : pick(QStringLiteral("待同步"), QStringLiteral("pending"));
}

// Branches on the language because the ID sits inside the sentence, with text on both sides of it.
// Without an ID, the English reads "Bind email for User ID pending to keep your account and plan".
QString S::loginSubtitleBind(const std::optional<QString>& userId) const {
  if (english_) {
    return QStringLiteral("Bind email for User ID ") + userIdOrPending(userId) +
           QStringLiteral(" to keep your account and plan");
  }
  return QStringLiteral("为用户 ID ") + userIdOrPending(userId) +
         QStringLiteral(" 绑定邮箱，保留现有账号和权益");
}

// The embedded newline splits the text into two lines in both languages, so whatever displays it
// needs room for two lines and must not collapse the break.
QString S::loginSubtitleSwitch(const std::optional<QString>& userId) const {
  if (english_) {
    return QStringLiteral("Current User ID: ") + userIdOrPending(userId) +
           QStringLiteral("\nSwitch using your bound email");
  }
  return QStringLiteral("当前用户 ID：") + userIdOrPending(userId) +
         QStringLiteral("\n使用已绑定的邮箱切换账号");
}

// Warns before an account without a bound email is left behind. The consequence is spelled out
// here, while the short form for use outside the dialog is noBoundEmailCaution(); the two should
// keep saying the same thing.
QString S::noBoundEmailDialogBody(const std::optional<QString>& userId) const {
  if (english_) {
    return QStringLiteral("User ID: ") + userIdOrPending(userId) +
           QStringLiteral(" has no bound email. Switching away may lose access to this account.");
  }
  return QStringLiteral("用户 ID：") + userIdOrPending(userId) +
         QStringLiteral(
             " 尚未绑定邮箱。切换后可能无法找回此账号，导致该用户的数据丢失。建议先绑定邮箱，再切换"
             "。");
}

// Bind and switch reuse the texts of bindEmail() and switchEmailAccount(), so the form title
// matches the wording of those entries. Only reset has a wording of its own, and switching is the
// fallback.
QString S::accountFormTitle(AccountFormMode mode) const {
  switch (mode) {
    case AccountFormMode::bind:
      return bindEmail();
    case AccountFormMode::reset:
      return pick(QStringLiteral("重置密码"), QStringLiteral("Reset Password"));
    case AccountFormMode::switchAccount:
      break;
  }
  return switchEmailAccount();
}

QString S::loginSubtitleReset() const {
  return pick(QStringLiteral("验证邮箱后设置新的登录密码"),
              QStringLiteral("Verify email and set a new password"));
}

QString S::noBoundEmailCaution() const {
  return pick(QStringLiteral("当前账号尚未绑定邮箱，切换后可能丢失此用户的数据。建议先绑定邮箱。"),
              QStringLiteral("No email bound yet. Switching may lose local account data."));
}

QString S::emailFieldLabel() const {
  return pick(QStringLiteral("邮箱"), QStringLiteral("Email"));
}

QString S::invalidEmail() const {
  return pick(QStringLiteral("请输入有效邮箱"), QStringLiteral("Please enter a valid email"));
}

// Only the reset form asks for a password that is yet to be set, so it alone says "New Password".
// Bind and switch share the plain label.
QString S::passwordFieldLabel(AccountFormMode mode) const {
  if (mode == AccountFormMode::reset) {
    return pick(QStringLiteral("新密码"), QStringLiteral("New Password"));
  }
  return pick(QStringLiteral("密码"), QStringLiteral("Password"));
}

QString S::passwordRequired() const {
  return pick(QStringLiteral("请输入密码"), QStringLiteral("Please enter password"));
}

// The flag describes the present state and the text names what a click will do, so a hidden
// password gives "Show password". Passing the wanted state instead would invert the tooltip.
QString S::passwordVisibilityTooltip(bool hidden) const {
  return hidden ? pick(QStringLiteral("显示密码"), QStringLiteral("Show password"))
                : pick(QStringLiteral("隐藏密码"), QStringLiteral("Hide password"));
}

QString S::codeFieldLabel() const {
  return pick(QStringLiteral("邮箱验证码"), QStringLiteral("Email Verification Code"));
}

QString S::codeRequired() const {
  return pick(QStringLiteral("请输入邮箱验证码"), QStringLiteral("Please enter verification code"));
}

QString S::sendCode() const {
  return pick(QStringLiteral("获取验证码"), QStringLiteral("Send Code"));
}

QString S::sendingCode() const {
  return pick(QStringLiteral("发送中…"), QStringLiteral("Sending…"));
}

QString S::codeSentNotice() const {
  return pick(QStringLiteral("验证码已发送，请查收邮箱"),
              QStringLiteral("Verification code sent to your email"));
}

QString S::submitting() const {
  return pick(QStringLiteral("正在提交…"), QStringLiteral("Submitting…"));
}

QString S::forgotPassword() const {
  return pick(QStringLiteral("忘记密码"), QStringLiteral("Forgot Password"));
}

// This title, the two button texts below and noBoundEmailDialogBody belong to one dialog. The
// Chinese buttons say "not switching for now" and "continue switching", while English uses the
// general "Cancel" and "Continue", so the English relies on the body to say what continues.
QString S::noBoundEmailDialogTitle() const {
  return pick(QStringLiteral("当前账号尚未绑定邮箱"), QStringLiteral("No Email Bound Yet"));
}

QString S::noBoundEmailDialogCancel() const {
  return pick(QStringLiteral("暂不切换"), QStringLiteral("Cancel"));
}

QString S::noBoundEmailDialogContinue() const {
  return pick(QStringLiteral("继续切换"), QStringLiteral("Continue"));
}

QString S::passwordResetNotice() const {
  return pick(QStringLiteral("密码已重置，可使用新密码切换已绑定邮箱"),
              QStringLiteral("Password reset. Sign in with your new password."));
}

QString S::checkForUpdates() const {
  return pick(QStringLiteral("检查更新"), QStringLiteral("Check for Updates"));
}

QString S::checkingForUpdates() const {
  return pick(QStringLiteral("正在检查更新…"), QStringLiteral("Checking for updates…"));
}

QString S::currentVersionLabel(const QString& version) const {
  return pick(QStringLiteral("当前版本 "), QStringLiteral("Version ")) + version;
}

// The device name opens the sentence in both languages, which is why one concatenation with pick
// is enough. The name is inserted unchanged, so a device without one needs unnamedDevice() passed
// in by the caller.
QString S::signOutDeviceBody(const QString& deviceName) const {
  return deviceName + pick(QStringLiteral(" 将失去此账号的登录权限，本机不受影响。"),
                           QStringLiteral(" will lose access to this account. This device is "
                                          "unaffected."));
}

QString S::devicesHeading() const {
  return pick(QStringLiteral("账号的每一次登录"), QStringLiteral("Account Sign-ins"));
}

QString S::devicesHeadingLine() const {
  return pick(QStringLiteral("查看已登录设备，管理账号访问权限"),
              QStringLiteral("Inspect signed-in devices and manage access"));
}

QString S::noDevices() const {
  return pick(QStringLiteral("暂无登录设备记录"), QStringLiteral("No signed-in devices"));
}

QString S::unnamedDevice() const {
  return pick(QStringLiteral("未命名设备"), QStringLiteral("Unnamed Device"));
}

QString S::currentDeviceMarker() const {
  return pick(QStringLiteral("本机"), QStringLiteral("Current"));
}

// Ends in two spaces so that a time can be appended directly. Trimming them would run the label
// into the value.
QString S::lastLoginPrefix() const {
  return pick(QStringLiteral("最近登录  "), QStringLiteral("Last login  "));
}

QString S::firstLoginPrefix() const {
  return pick(QStringLiteral("首次登录  "), QStringLiteral("First login  "));
}

QString S::signOutDevice() const {
  return pick(QStringLiteral("退出此设备"), QStringLiteral("Sign Out Device"));
}

QString S::signingOutDevice() const {
  return pick(QStringLiteral("正在退出…"), QStringLiteral("Signing out…"));
}

QString S::signOutDeviceTitle() const {
  return pick(QStringLiteral("退出此设备登录？"), QStringLiteral("Sign out this device?"));
}

// Asks the user to retry because the account is not there yet. The two session-expired texts
// instead tell the user to switch, since waiting would not help there.
QString S::accountNotReady() const {
  return pick(QStringLiteral("当前账号尚未就绪，请稍后重试"),
              QStringLiteral("Account is not ready, please retry"));
}

QString S::sessionExpiredSwitchAccount() const {
  return pick(QStringLiteral("会话已失效，请切换账号"),
              QStringLiteral("Session expired, please switch account"));
}

QString S::liveTraffic() const {
  return pick(QStringLiteral("实时流量"), QStringLiteral("Live Traffic"));
}

// When inactive, the note explains why no rate is shown instead of labelling one.
QString S::trafficRateNote(bool active) const {
  return active ? pick(QStringLiteral("当前速率"), QStringLiteral("Current Rate"))
                : pick(QStringLiteral("加速后显示"), QStringLiteral("Shown when active"));
}

// Places the host before the count, so a host h with 8 routes gives "h · 8 routes". The host is
// shown as passed; no scheme or path is stripped here.
QString S::linkSubSummary(const QString& host, int count) const {
  return host + QStringLiteral(" · ") + QString::number(count) +
         pick(QStringLiteral(" 条线路"), QStringLiteral(" routes"));
}

QString S::routeSourceHeading() const {
  return pick(QStringLiteral("选择线路来源"), QStringLiteral("Route Source"));
}

QString S::appRoutesTitle() const {
  return pick(QStringLiteral("App 线路"), QStringLiteral("App Routes"));
}

QString S::appRoutesSubtitle() const {
  return pick(QStringLiteral("使用当前账号的流量额度"),
              QStringLiteral("Uses your account's quota"));
}

QString S::reloadAppRoutes() const {
  return pick(QStringLiteral("重新加载 App 线路"), QStringLiteral("Reload App Routes"));
}

QString S::loadingAppRoutes() const {
  return pick(QStringLiteral("正在加载…"), QStringLiteral("Loading…"));
}

QString S::linkSubscriptionTitle() const {
  return pick(QStringLiteral("链接订阅"), QStringLiteral("URL Subscription"));
}

QString S::updateSubscription() const {
  return pick(QStringLiteral("更新订阅"), QStringLiteral("Update"));
}

QString S::removeSubscription() const {
  return pick(QStringLiteral("移除"), QStringLiteral("Remove"));
}

QString S::importSubscriptionHeading() const {
  return pick(QStringLiteral("导入订阅链接"), QStringLiteral("Import Subscription URL"));
}

QString S::subscriptionUrlLabel() const {
  return pick(QStringLiteral("HTTPS 订阅链接"), QStringLiteral("HTTPS Subscription URL"));
}

QString S::subscriptionUrlHint() const {
  return pick(QStringLiteral("粘贴 Clash 订阅链接"),
              QStringLiteral("Paste Clash subscription URL"));
}

QString S::importAndUse() const {
  return pick(QStringLiteral("导入并使用"), QStringLiteral("Import & Use"));
}

QString S::processing() const {
  return pick(QStringLiteral("正在处理…"), QStringLiteral("Processing…"));
}

QString S::subscriptionFormatError() const {
  return pick(QStringLiteral("请使用有效的 HTTPS 链接，订阅内容需为 Clash 格式并包含支持的线路。"),
              QStringLiteral("Enter a valid HTTPS URL returning Clash YAML with supported nodes."));
}

// Translates messages that arrive as finished Chinese text. The lookup needs exact equality, so a
// message with anything added to it, such as a detail or other punctuation, is not recognised.
// Unrecognised messages come back unchanged even in English, which keeps them visible rather than
// losing them. In Chinese the input is returned straight away.
QString S::appMessage(const QString& message) const {
  if (!english_) return message;
  // The table stores the addresses of the message constants, so it copies no strings and compares
  // with their current definitions: rewording a Chinese constant does not break its translation. A
  // new message needs a row here before English users see it translated.
  static const std::pair<const QString*, const char*> englishForms[] = {
      {&messages::engineStopped, "The acceleration engine stopped, please connect again"},
      {&messages::engineNotAnswering,
       "The acceleration engine is not answering, please retry later"},
      {&messages::damagedRecords,
       "Some local records were damaged; the unreadable entries were skipped"},
      {&messages::sessionUnread, "The saved account can't be read right now, please reload later"},
      {&messages::sessionUndecodable, "The account details can't be read"},
  };
  // A linear scan is enough for such a short table. The first match wins, so two constants with
  // equal text would both get the translation of the earlier row.
  for (const auto& [chinese, english] : englishForms) {
    if (message == *chinese) return QString::fromUtf8(english);
  }
  return message;
}

QString S::subscriptionTimedOut() const {
  return pick(QStringLiteral("连接超时，请稍后重试"),
              QStringLiteral("Connection timed out, please retry later"));
}

QString S::subscriptionUnreachable() const {
  return pick(QStringLiteral("暂时无法连接服务，请检查网络后重试"),
              QStringLiteral("Can't reach the server, check your network and retry"));
}

QString S::linkSubscriptionExplanation() const {
  return pick(
      QStringLiteral("账号服务无法连接时，可通过此处导入独立可访问的订阅链接，选择节点后启航。"
                     "已导入的线路会安全保存在本机。"),
      QStringLiteral("If the account service is unreachable, import an independent Clash "
                     "subscription URL here. Imported routes stay stored securely."));
}

QString S::supportedRoutesNote() const {
  return pick(QStringLiteral("支持 Clash 格式的 VLESS、Trojan、Shadowsocks 线路。"
                             "链接服务和节点本身仍需可访问，权益与流量由订阅提供方管理。"
                             "连接中切换来源会重新连接。"),
              QStringLiteral("Supports Clash VLESS, Trojan, and Shadowsocks. Switching sources "
                             "while connected will reconnect automatically."));
}

// Branches because the amount falls inside the sentence: 80 gives "Testing via proxy uses up to
// ~80 MB quota". The figure is an upper estimate supplied by the caller, and nothing here measures
// or limits the traffic.
QString S::proxyTrafficCostHint(int megabytes) const {
  const QString mb = QString::number(megabytes);
  if (english_) {
    return QStringLiteral("Testing via proxy uses up to ~") + mb + QStringLiteral(" MB quota");
  }
  return QStringLiteral("经加速线路测速最多约消耗 ") + mb + QStringLiteral(" MB 流量");
}

// A missing measurement shows a dash with the unit, "Ping — ms", so the text keeps its shape while
// no value exists. A present one goes through latencyFigure, which adds the unit itself; appending
// " ms" here as well would double it.
QString S::latencyText(std::optional<int> milliseconds) const {
  const QString figure = milliseconds ? latencyFigure(*milliseconds) : QStringLiteral("— ms");
  return pick(QStringLiteral("延迟 "), QStringLiteral("Ping ")) + figure;
}

// Unlike latencyText, the unit is appended here for both the number and the dash. Zero is shown as
// "Jitter 0 ms" and does not become "<1 ms", because zero jitter is a meaningful result.
QString S::jitterText(std::optional<int> milliseconds) const {
  const QString ms = milliseconds ? QString::number(*milliseconds) : QStringLiteral("—");
  return pick(QStringLiteral("抖动 "), QStringLiteral("Jitter ")) + ms + QStringLiteral(" ms");
}

QString S::acceleratedRoute() const {
  return pick(QStringLiteral("加速线路"), QStringLiteral("Accelerated"));
}

QString S::directRoute() const {
  return pick(QStringLiteral("本地直连"), QStringLiteral("Direct"));
}

QString S::viaProxy() const {
  return pick(QStringLiteral("经加速线路"), QStringLiteral("Via Proxy"));
}

// The running phases ignore hasResult. Idle and done share the code after the switch: with a
// result the label becomes "Download", naming the figure on display, and without one it is
// "Ready". A finished phase that produced no result therefore reads as ready again.
QString S::speedPhaseLabel(SpeedPhase phase, bool hasResult) const {
  switch (phase) {
    case SpeedPhase::latency:
      return pick(QStringLiteral("测延迟中"), QStringLiteral("Latency"));
    case SpeedPhase::download:
      return pick(QStringLiteral("下载中"), QStringLiteral("Downloading"));
    case SpeedPhase::upload:
      return pick(QStringLiteral("上传中"), QStringLiteral("Uploading"));
    case SpeedPhase::idle:
    case SpeedPhase::done:
      break;
  }
  return hasResult ? downloadLabel() : pick(QStringLiteral("准备就绪"), QStringLiteral("Ready"));
}

QString S::downloadMbps() const {
  return pick(QStringLiteral("下载 Mbps"), QStringLiteral("Download Mbps"));
}

QString S::uploadMbps() const {
  return pick(QStringLiteral("上传 Mbps"), QStringLiteral("Upload Mbps"));
}

QString S::latencyMs() const {
  return pick(QStringLiteral("延迟 ms"), QStringLiteral("Ping ms"));
}

QString S::startSpeedTest() const {
  return pick(QStringLiteral("开始测速"), QStringLiteral("Start Speed Test"));
}

QString S::stopSpeedTest() const {
  return pick(QStringLiteral("停止"), QStringLiteral("Stop"));
}

QString S::localNetworkHint() const {
  return pick(QStringLiteral("未开启加速时测本地网络"),
              QStringLiteral("Tests local network when disconnected"));
}

QString S::recentResults() const {
  return pick(QStringLiteral("最近记录"), QStringLiteral("Recent Results"));
}

QString S::speedTestFailed() const {
  return pick(QStringLiteral("测速失败，请检查网络后重试"),
              QStringLiteral("Speed test failed, check network and retry"));
}

QString S::journeyCount(int count) const {
  return QString::number(count) + pick(QStringLiteral(" 次"), QStringLiteral(" trips"));
}

// The two languages are named in their own script whichever language is active, so users can find
// theirs even when they cannot read the current one. Only the "follow system" choice is
// translated.
QString S::languageLabel(AppLanguage language) const {
  switch (language) {
    case AppLanguage::zh:
      return QStringLiteral("简体中文");
    case AppLanguage::en:
      return QStringLiteral("English");
    case AppLanguage::system:
      break;
  }
  return pick(QStringLiteral("跟随系统"), QStringLiteral("Follow System"));
}

// The system choice uses the same words as in languageLabel, but the literals are separate, so a
// change to one has to be repeated in the other.
QString S::themeLabel(ThemeChoice theme) const {
  switch (theme) {
    case ThemeChoice::light:
      return pick(QStringLiteral("浅色模式"), QStringLiteral("Light"));
    case ThemeChoice::dark:
      return pick(QStringLiteral("深色模式"), QStringLiteral("Dark"));
    case ThemeChoice::system:
      break;
  }
  return pick(QStringLiteral("跟随系统"), QStringLiteral("Follow System"));
}

// Builds the node count and a coarse age. Both times are parameters, so the result depends only on
// the arguments and the language. For 12 nodes updated 90 minutes before now, the age is 5,400,000
// ms, which is below a day but not below an hour, and the English text is "12 nodes · updated 1h
// ago".
QString S::nodesUpdatedAgo(int count, const QDateTime& updated, const QDateTime& now) const {
  // The limits are in milliseconds to match msecsTo, and qint64 keeps both the limits and the age
  // clear of 32-bit overflow: an age passes the range of a 32-bit int after about 24.8 days.
  constexpr qint64 minute = 60 * 1000;
  constexpr qint64 hour = 60 * minute;
  constexpr qint64 day = 24 * hour;
  // Positive when the update lies in the past. An update time ahead of now, as after a clock
  // correction, gives a negative age, and an invalid date makes msecsTo return 0. Both land in the
  // first branch and read "updated just now".
  const qint64 age = updated.msecsTo(now);
  QString ago;
  if (age < minute) {
    ago = pick(QStringLiteral("刚刚更新"), QStringLiteral("updated just now"));
  } else if (age < hour) {
    // Integer division drops the remainder, so 119,999 ms still counts as 1 minute. The branch
    // starts at exactly 60,000 ms, so the number shown is at least 1 and, below an hour, at most
    // 59.
    const QString n = QString::number(age / minute);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("m ago")
                   : n + QStringLiteral(" 分钟前更新");
  } else if (age < day) {
    // Runs from exactly one hour and shows 1 to 23, again rounded down: 23 hours and 59 minutes
    // reads "23h ago".
    const QString n = QString::number(age / hour);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("h ago")
                   : n + QStringLiteral(" 小时前更新");
  } else {
    // Days are the largest unit, so there is no upper limit here: an update from 400 days ago
    // reads "400d ago".
    const QString n = QString::number(age / day);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("d ago")
                   : n + QStringLiteral(" 天前更新");
  }
  return QString::number(count) + pick(QStringLiteral(" 个节点 · "), QStringLiteral(" nodes · ")) +
         ago;
}

// Reads the clock at the moment of the call. The returned text does not age by itself, so it has
// to be requested again to stay current; use the other overload when the time must be fixed.
QString S::nodesUpdatedAgo(int count, const QDateTime& updated) const {
  return nodesUpdatedAgo(count, updated, QDateTime::currentDateTime());
}

QString S::resetDateLabel(const QString& date) const {
  return pick(QStringLiteral("重置日："), QStringLiteral("Resets: ")) + date;
}

// The amounts arrive as formatted strings with their units, and nothing is computed from them, so
// the used part may be shown as larger than the total.
QString S::usedQuota(const QString& used, const QString& total) const {
  return pick(QStringLiteral("已用 "), QStringLiteral("Used ")) + used + QStringLiteral(" / ") +
         total;
}

// The amount leads in English and follows the label in Chinese: "5 GB left" against "剩余 5 GB".
// This swap is why pick alone is not enough.
QString S::remainingQuota(const QString& amount) const {
  return english_ ? amount + QStringLiteral(" left") : QStringLiteral("剩余 ") + amount;
}

// For 5 March 2024 at 07:09 local time, English gives "2024-03-05 07:09" and Chinese "2024年3月5日
// 07:09". The English date is zero-padded and the Chinese one is not, while the clock part is
// shared. Seconds are dropped, not rounded.
QString S::formatDateTime(const QDateTime& time) const {
  // Convert once, before splitting: a time given in UTC may fall on another calendar day locally,
  // and taking date and clock from the same converted value keeps them consistent.
  const QDateTime local = time.toLocalTime();
  const QDate date = local.date();
  const QTime clock = local.time();
  const QString hhmm = twoDigits(clock.hour()) + QLatin1Char(':') + twoDigits(clock.minute());
  if (english_) {
    return QString::number(date.year()) + QLatin1Char('-') + twoDigits(date.month()) +
           QLatin1Char('-') + twoDigits(date.day()) + QLatin1Char(' ') + hhmm;
  }
  return QString::number(date.year()) + QStringLiteral("年") + QString::number(date.month()) +
         QStringLiteral("月") + QString::number(date.day()) + QStringLiteral("日 ") + hhmm;
}

// A known ID wins even while a fetch is running, so a refresh does not replace the ID on screen
// with a progress text. Without one, the fetching flag tells "in progress" from "pending".
QString S::userIdLabel(const std::optional<QString>& userId, bool fetching) const {
  if (userId) return pick(QStringLiteral("用户 ID："), QStringLiteral("User ID: ")) + *userId;
  if (fetching)
    return pick(QStringLiteral("正在获取用户 ID…"), QStringLiteral("Fetching User ID…"));
  return pick(QStringLiteral("用户 ID 待同步"), QStringLiteral("User ID pending"));
}

// Chooses between two kinds of account. An empty email means the account belongs to this device
// and is described that way; otherwise the email is named and the text adds that every device will
// be signed out. Callers must pass the email when there is one, or the user confirms without
// seeing that warning.
QString S::deleteAccountConfirmBody(const QString& email) const {
  if (email.isEmpty()) {
    return pick(QStringLiteral("本设备的账号将被永久删除，包括剩余流量、流量统计和已登录设备记录。"
                               "此操作无法撤销。"),
                QStringLiteral("The account of this device will be deleted permanently, with its "
                               "remaining traffic, traffic statistics and signed-in device "
                               "records. This cannot be undone."));
  }
  if (english_) {
    return QStringLiteral("The account of ") + email +
           QStringLiteral(
               " will be deleted permanently, with its remaining traffic, traffic "
               "statistics and signed-in device records. Every device will be signed "
               "out. This cannot be undone.");
  }
  return QStringLiteral("邮箱 ") + email +
         QStringLiteral(
             " 的账号将被永久删除，包括剩余流量、流量统计和已登录设备记录。"
             "所有设备都将退出登录。此操作无法撤销。");
}

QString S::noEmailBound() const {
  return pick(QStringLiteral("未绑定邮箱"), QStringLiteral("No email bound"));
}

QString S::sessionExpiredSwitchEmail() const {
  return pick(QStringLiteral("会话已失效，请切换已绑定邮箱"),
              QStringLiteral("Session expired, please switch email"));
}

QString S::quotaHeading() const {
  return pick(QStringLiteral("流量与重置日"), QStringLiteral("Quota & Reset"));
}

QString S::unlimited() const {
  return pick(QStringLiteral("不限量"), QStringLiteral("Unlimited"));
}

// The allowance is part of the wording and is not derived from account data, so a changed quota
// means editing the figure in both languages.
QString S::monthlyQuotaBadge() const {
  return pick(QStringLiteral("每月 80G"), QStringLiteral("80 GB / mo"));
}

// A complete line, label included, for accounts without a limit. It takes the place of the
// usedQuota text, which needs a total to show.
QString S::quotaUnlimited() const {
  return pick(QStringLiteral("流量：不限量"), QStringLiteral("Quota: Unlimited"));
}

// Says why no date is given, so that an unlimited account is not mistaken for one whose date is
// still missing, which is what resetPending() covers.
QString S::resetNotRequired() const {
  return pick(QStringLiteral("重置日：无需重置（不限量账号）"),
              QStringLiteral("Reset: Not required (Unlimited)"));
}

// Shares its Chinese text with userIdOrPending, but the English is capitalised and complete
// because it stands alone instead of inside a sentence.
QString S::pendingSync() const {
  return pick(QStringLiteral("待同步"), QStringLiteral("Pending sync"));
}

QString S::monthlyResetNote() const {
  return pick(QStringLiteral("按账号周期，每满一个月重置"),
              QStringLiteral("Resets monthly with your account cycle"));
}

QString S::retryQuota() const {
  return pick(QStringLiteral("重新同步"), QStringLiteral("Retry"));
}

QString S::retryingQuota() const {
  return pick(QStringLiteral("同步中…"), QStringLiteral("Syncing…"));
}

QString S::quotaPending() const {
  return pick(QStringLiteral("流量：待同步"), QStringLiteral("Quota: Pending"));
}

QString S::resetPending() const {
  return pick(QStringLiteral("重置日：待同步"), QStringLiteral("Reset: Pending"));
}

QString S::syncQuota() const {
  return pick(QStringLiteral("同步流量信息"), QStringLiteral("Sync Quota"));
}

QString S::syncingQuota() const {
  return pick(QStringLiteral("正在同步…"), QStringLiteral("Syncing…"));
}

QString S::officialRoutesHeading() const {
  return pick(QStringLiteral("泰梵官方线路"), QStringLiteral("Tervane Official Routes"));
}

QString S::notLoadedYet() const {
  return pick(QStringLiteral("尚未加载"), QStringLiteral("Not loaded yet"));
}

QString S::updateRoutes() const {
  return pick(QStringLiteral("更新"), QStringLiteral("Update"));
}

QString S::usingLinkSubscription() const {
  return pick(QStringLiteral("正在使用链接订阅"), QStringLiteral("Using URL subscription"));
}

QString S::manageRouteSources() const {
  return pick(QStringLiteral("导入链接，管理线路来源"),
              QStringLiteral("Import URL, manage route sources"));
}

QString S::themeTitle() const {
  return pick(QStringLiteral("外观主题"), QStringLiteral("Theme"));
}

QString S::languageTitle() const {
  return pick(QStringLiteral("语言"), QStringLiteral("Language"));
}

QString S::manageDevices() const {
  return pick(QStringLiteral("查看与管理账号设备"),
              QStringLiteral("View & manage signed-in devices"));
}

QString S::switchToDeviceAccount() const {
  return pick(QStringLiteral("切回设备账号"), QStringLiteral("Switch to Device Account"));
}

QString S::deleteAccount() const {
  return pick(QStringLiteral("注销账号"), QStringLiteral("Delete Account"));
}

// Describes behaviour that lives in the account switch, not here; the note has to stay in step
// with it.
QString S::switchingReconnectsNote() const {
  return pick(QStringLiteral("切换账号后，将自动断开并重新连接。"),
              QStringLiteral("Switching accounts will automatically reconnect."));
}

QString S::confirmPasswordLabel() const {
  return pick(QStringLiteral("输入密码以确认"), QStringLiteral("Enter password to confirm"));
}

QString S::deletePermanently() const {
  return pick(QStringLiteral("永久注销"), QStringLiteral("Delete Permanently"));
}

// The date arrives already formatted and is appended as is; the trailing space in the prefix
// separates the two.
QString S::updatedAt(const QString& date) const {
  return pick(QStringLiteral("更新日期 "), QStringLiteral("Updated ")) + date;
}

QString S::legalLoadFailed() const {
  return pick(QStringLiteral("协议加载失败，请重试"),
              QStringLiteral("Failed to load document, please retry"));
}

QString S::noJourneys() const {
  return pick(QStringLiteral("还没有连接记录"), QStringLiteral("No Connection History"));
}

QString S::noJourneysHint() const {
  return pick(QStringLiteral("下一次启航，会记录在这里"),
              QStringLiteral("Your next launch will be recorded here"));
}

QString S::uploadJourney() const {
  return pick(QStringLiteral("上行旅程"), QStringLiteral("Upload Traffic"));
}

QString S::downloadJourney() const {
  return pick(QStringLiteral("下行旅程"), QStringLiteral("Download Traffic"));
}

// A free function because a figure and its unit read the same in both languages, so it can be used
// without a text object. Values below 1 are shown as "<1 ms", so a measurement that came out as 0
// does not look like a missing one; 42 gives "42 ms". Negative input would also show as "<1 ms",
// so a missing or timed-out value must be handled before the call.
QString latencyFigure(int milliseconds) {
  if (milliseconds < 1) return QStringLiteral("<1 ms");
  return QString::number(milliseconds) + QStringLiteral(" ms");
}

}  // namespace tervane::app
