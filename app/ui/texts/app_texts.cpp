#include "ui/texts/app_texts.h"

namespace tervane::app {
namespace {

QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

const S& S::chinese() {
  static const S texts(false);
  return texts;
}

const S& S::english() {
  static const S texts(true);
  return texts;
}

const S& S::of(bool english) {
  return english ? S::english() : S::chinese();
}

QString S::appTitle() const {
  return pick(QStringLiteral("泰梵网络加速器"), QStringLiteral("Tervane Accelerator"));
}

QString S::tabAccelerate() const {
  return pick(QStringLiteral("加速"), QStringLiteral("Accelerate"));
}

QString S::tabSpeed() const {
  return pick(QStringLiteral("测速"), QStringLiteral("Speed"));
}

QString S::tabMe() const {
  return pick(QStringLiteral("我的"), QStringLiteral("Me"));
}

QString S::close() const {
  return pick(QStringLiteral("关闭"), QStringLiteral("Close"));
}

QString S::speedPageTitle() const {
  return pick(QStringLiteral("网络测速"), QStringLiteral("Speed Test"));
}

QString S::profilePageTitle() const {
  return tabMe();
}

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

QString S::currentPrefix(const QString& nodeName) const {
  return pick(QStringLiteral(" · 当前："), QStringLiteral(" · Current: ")) + nodeName;
}

QString S::testingSpeed(const QString& prefix) const {
  return prefix + pick(QStringLiteral(" · 正在测速…"), QStringLiteral(" · Testing…"));
}

QString S::noStableRoutes(const QString& prefix) const {
  return prefix + pick(QStringLiteral(" · 暂无稳定线路"), QStringLiteral(" · No stable routes"));
}

QString S::autoSelectSubtitle(const std::optional<QString>& currentNode) const {
  QString text = pick(QStringLiteral("按延迟挑最快，掉线自动切换"),
                      QStringLiteral("Lowest latency & auto-failover"));
  if (currentNode) {
    text += pick(QStringLiteral(" · 当前 "), QStringLiteral(" · Current ")) + *currentNode;
  }
  return text;
}

QString S::nodesSummary(bool fromLinkSubscription, int count) const {
  const QString source = fromLinkSubscription
                             ? pick(QStringLiteral("链接订阅 · "), QStringLiteral("URL Sub · "))
                             : QString();
  return source + QString::number(count) +
         pick(QStringLiteral(" 条稳定线路 · 按实测延迟排序"),
              QStringLiteral(" routes · Sorted by latency"));
}

QString S::journeyCount(int count) const {
  return QString::number(count) + pick(QStringLiteral(" 次"), QStringLiteral(" trips"));
}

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

QString S::nodesUpdatedAgo(int count, const QDateTime& updated, const QDateTime& now) const {
  constexpr qint64 minute = 60 * 1000;
  constexpr qint64 hour = 60 * minute;
  constexpr qint64 day = 24 * hour;
  const qint64 age = updated.msecsTo(now);
  QString ago;
  if (age < minute) {
    ago = pick(QStringLiteral("刚刚更新"), QStringLiteral("updated just now"));
  } else if (age < hour) {
    const QString n = QString::number(age / minute);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("m ago")
                   : n + QStringLiteral(" 分钟前更新");
  } else if (age < day) {
    const QString n = QString::number(age / hour);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("h ago")
                   : n + QStringLiteral(" 小时前更新");
  } else {
    const QString n = QString::number(age / day);
    ago = english_ ? QStringLiteral("updated ") + n + QStringLiteral("d ago")
                   : n + QStringLiteral(" 天前更新");
  }
  return QString::number(count) + pick(QStringLiteral(" 个节点 · "), QStringLiteral(" nodes · ")) +
         ago;
}

QString S::nodesUpdatedAgo(int count, const QDateTime& updated) const {
  return nodesUpdatedAgo(count, updated, QDateTime::currentDateTime());
}

QString S::resetDateLabel(const QString& date) const {
  return pick(QStringLiteral("重置日："), QStringLiteral("Resets: ")) + date;
}

QString S::usedQuota(const QString& used, const QString& total) const {
  return pick(QStringLiteral("已用 "), QStringLiteral("Used ")) + used + QStringLiteral(" / ") +
         total;
}

QString S::remainingQuota(const QString& amount) const {
  return english_ ? amount + QStringLiteral(" left") : QStringLiteral("剩余 ") + amount;
}

QString S::formatDateTime(const QDateTime& time) const {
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

QString S::userIdLabel(const std::optional<QString>& userId, bool fetching) const {
  if (userId) return pick(QStringLiteral("用户 ID："), QStringLiteral("User ID: ")) + *userId;
  if (fetching)
    return pick(QStringLiteral("正在获取用户 ID…"), QStringLiteral("Fetching User ID…"));
  return pick(QStringLiteral("用户 ID 待同步"), QStringLiteral("User ID pending"));
}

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

QString S::secondsLeft(int seconds) const {
  return QString::number(seconds) + pick(QStringLiteral(" 秒"), QStringLiteral("s"));
}

QString S::userIdOrPending(const std::optional<QString>& userId) const {
  return userId ? *userId : pick(QStringLiteral("待同步"), QStringLiteral("pending"));
}

QString S::loginSubtitleBind(const std::optional<QString>& userId) const {
  if (english_) {
    return QStringLiteral("Bind email for User ID ") + userIdOrPending(userId) +
           QStringLiteral(" to keep your account and plan");
  }
  return QStringLiteral("为用户 ID ") + userIdOrPending(userId) +
         QStringLiteral(" 绑定邮箱，保留现有账号和权益");
}

QString S::loginSubtitleSwitch(const std::optional<QString>& userId) const {
  if (english_) {
    return QStringLiteral("Current User ID: ") + userIdOrPending(userId) +
           QStringLiteral("\nSwitch using your bound email");
  }
  return QStringLiteral("当前用户 ID：") + userIdOrPending(userId) +
         QStringLiteral("\n使用已绑定的邮箱切换账号");
}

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

QString S::signOutDeviceBody(const QString& deviceName) const {
  return deviceName + pick(QStringLiteral(" 将失去此账号的登录权限，本机不受影响。"),
                           QStringLiteral(" will lose access to this account. This device is "
                                          "unaffected."));
}

QString S::updatedAt(const QString& date) const {
  return pick(QStringLiteral("更新日期 "), QStringLiteral("Updated ")) + date;
}

QString S::currentVersionLabel(const QString& version) const {
  return pick(QStringLiteral("当前版本 "), QStringLiteral("Version ")) + version;
}

QString S::proxyTrafficCostHint(int megabytes) const {
  const QString mb = QString::number(megabytes);
  if (english_) {
    return QStringLiteral("Testing via proxy uses up to ~") + mb + QStringLiteral(" MB quota");
  }
  return QStringLiteral("经加速线路测速最多约消耗 ") + mb + QStringLiteral(" MB 流量");
}

QString S::latencyText(std::optional<int> milliseconds) const {
  const QString ms = milliseconds ? QString::number(*milliseconds) : QStringLiteral("—");
  return pick(QStringLiteral("延迟 "), QStringLiteral("Ping ")) + ms + QStringLiteral(" ms");
}

QString S::jitterText(std::optional<int> milliseconds) const {
  const QString ms = milliseconds ? QString::number(*milliseconds) : QStringLiteral("—");
  return pick(QStringLiteral("抖动 "), QStringLiteral("Jitter ")) + ms + QStringLiteral(" ms");
}

QString S::linkSubSummary(const QString& host, int count) const {
  return host + QStringLiteral(" · ") + QString::number(count) +
         pick(QStringLiteral(" 条线路"), QStringLiteral(" routes"));
}

}  // namespace tervane::app
