#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <optional>

#include "ui/texts/app_texts.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

struct Case {
  const char* what;
  std::function<QString(const S&)> text;
  QString chinese;
  QString english;
};

void expectBoth(const Case& c) {
  EXPECT_EQ(c.text(S::chinese()), c.chinese) << c.what;
  EXPECT_EQ(c.text(S::english()), c.english) << c.what;
}

const std::optional<QString> none;
const std::optional<QString> id = QStringLiteral("10086");

TEST(Texts, TwoInstancesChosenByTheTruthValue) {
  EXPECT_EQ(&S::of(false), &S::chinese());
  EXPECT_EQ(&S::of(true), &S::english());
  EXPECT_FALSE(S::chinese().isEnglish());
  EXPECT_TRUE(S::english().isEnglish());
}

TEST(Texts, MembersWithArgumentsInBothLanguages) {
  const QString node = QStringLiteral("东京 01");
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
  for (const auto& c : cases) expectBoth(c);
}

TEST(Texts, NodeListAgeInWholeUnits) {
  const QDateTime now(QDate(2024, 5, 5), QTime(12, 0), Qt::LocalTime);
  struct Age {
    qint64 secondsAgo;
    const char* chinese;
    const char* english;
  };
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
    const QDateTime updated = now.addSecs(-a.secondsAgo);
    expectBoth({"nodesUpdatedAgo", [&](const S& s) { return s.nodesUpdatedAgo(12, updated, now); },
                QString::fromUtf8(a.chinese), QString::fromUtf8(a.english)});
  }
}

TEST(Texts, DateTimeInLocalTime) {
  const QDateTime morning(QDate(2024, 5, 5), QTime(9, 7, 59), Qt::LocalTime);
  const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59), Qt::LocalTime);
  // A time given in another zone is shown as the local clock reads it.
  const QDateTime elsewhere = morning.toTimeZone(QTimeZone(morning.offsetFromUtc() + 5 * 3600));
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

TEST(Texts, DeleteWarningNamesTheAddressAndOtherDevicesOnlyWithAnAddress) {
  for (const S* s : {&S::chinese(), &S::english()}) {
    const QString withEmail = s->deleteAccountConfirmBody(QStringLiteral("a@example.org"));
    const QString ofDevice = s->deleteAccountConfirmBody(QString());
    const QString everyDevice =
        s->isEnglish() ? QStringLiteral("Every device") : QStringLiteral("所有设备");
    EXPECT_TRUE(withEmail.contains(QStringLiteral("a@example.org"))) << withEmail.toStdString();
    EXPECT_TRUE(withEmail.contains(everyDevice)) << withEmail.toStdString();
    EXPECT_FALSE(ofDevice.contains(everyDevice)) << ofDevice.toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
