// The profile page's model: the account sheet's entries by account kind and by what is running,
// the quota section's three forms, the deletion dialog's text, the sheets' choices applied
// through the controller, and the update row's texts while a check runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>

#include "controller/accelerator_controller.h"
#include "service/subscription/account_quota.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/texts/app_texts.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/view_models/profile_page_view_model.h"

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the global
// namespace with QString and not in tervane::app. Without it a failed comparison would list the
// string's characters as elements of a container, which makes the Chinese texts unreadable.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using testing::runTask;
using testing::waitFor;

// The LL suffix makes the whole product 64-bit. 80 * kGiB is 85,899,345,920, far beyond a 32-bit
// int. The expected texts count in the same 1024-based unit, so 80 * kGiB must read "80.0 GB".
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
const QString kEmail = QStringLiteral("li.lei@example.test");

// The entries are a plain function of four inputs, so no controller is needed. In the table, bind
// follows a missing e-mail and the device entry its presence. The enabled flag needs neither busy
// nor switching, and a tunnel that is not in transition: a failed tunnel still leaves the entries
// enabled. The note depends on the connected state alone, even while busy.
TEST(AccountSheetEntries, FollowTheAccountKindAndLockWhileAnythingRuns) {
  struct Case {
    const char* name;
    bool hasEmail;
    bool busy;
    bool switching;
    TunnelState state;
    // The rows fill this by position with bare true and false values, so the compiler would not
    // notice if its members were reordered. The order is the one given in the comment above the
    // table.
    AccountSheetEntries expected;
  };
  // bind, switch, device account, delete, enabled, reconnect note
  const Case cases[] = {
      {"device account",
       false,
       false,
       false,
       TunnelState::disconnected,
       {true, true, false, true, true, false}},
      {"e-mail account",
       true,
       false,
       false,
       TunnelState::disconnected,
       {false, true, true, true, true, false}},
      {"connected: the note",
       true,
       false,
       false,
       TunnelState::connected,
       {false, true, true, true, true, true}},
      {"connecting",
       false,
       false,
       false,
       TunnelState::connecting,
       {true, true, false, true, false, false}},
      {"disconnecting",
       true,
       false,
       false,
       TunnelState::disconnecting,
       {false, true, true, true, false, false}},
      {"busy", true, true, false, TunnelState::connected, {false, true, true, true, false, true}},
      {"switching account",
       false,
       false,
       true,
       TunnelState::disconnected,
       {true, true, false, true, false, false}},
      {"failed tunnel",
       false,
       false,
       false,
       TunnelState::failed,
       {true, true, false, true, true, false}},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line. The trace puts the row's name into the failure message,
    // which is how a broken row is found.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accountSheetEntries(c.hasEmail, c.busy, c.switching, c.state), c.expected);
  }
}

TEST(QuotaView, UnlimitedLimitedOverTheLimitAndAnUnknownEnd) {
  // A fixed local time keeps the texts independent of the machine's time zone. The single digits
  // show the padding rules: the Chinese date reads 5月5日, the English one 05-05, and both pad the
  // hour and minute.
  const QDateTime end(QDate(2024, 5, 5), QTime(9, 7));
  struct Case {
    const char* name;
    AccountQuota quota;
    bool english;
    bool unlimited;
    QString amount;
    double fraction;
    QString used;
    QString reset;
  };
  // The second and third arguments add up to the use: 10 + 10 of 80 GiB gives 20.0 GB used, 60.0
  // GB left and a fraction of 0.25. With 50 + 40 of 80 the used line still tells 90.0 GB, but the
  // fraction stops at 1.0 and the remainder at 0 B instead of going negative. An unlimited quota
  // has an empty used line even when traffic was counted.
  const Case cases[] = {
      {"unlimited", AccountQuota(0, 5 * kGiB, 5 * kGiB, 0, true, std::nullopt, std::nullopt), false,
       true, "流量：不限量", 0, "", "重置日：无需重置（不限量账号）"},
      {"unlimited, English", AccountQuota(0, 0, 0, 0, true, std::nullopt, std::nullopt), true, true,
       "Quota: Unlimited", 0, "", "Reset: Not required (Unlimited)"},
      {"a quarter used", AccountQuota(80 * kGiB, 10 * kGiB, 10 * kGiB, 0, false, std::nullopt, end),
       false, false, "剩余 60.0 GB", 0.25, "已用 20.0 GB / 80.0 GB", "重置日：2024年5月5日 09:07"},
      {"over the limit: full bar, nothing left",
       AccountQuota(80 * kGiB, 50 * kGiB, 40 * kGiB, 0, false, std::nullopt, end), true, false,
       "0 B left", 1.0, "Used 90.0 GB / 80.0 GB", "Resets: 2024-05-05 09:07"},
      {"end unknown", AccountQuota(80 * kGiB, 0, 0, 0, false, std::nullopt, std::nullopt), false,
       false, "剩余 80.0 GB", 0, "已用 0 B / 80.0 GB", "重置日：待同步"},
      {"end unknown, English", AccountQuota(80 * kGiB, 0, 0, 0, false, std::nullopt, std::nullopt),
       true, false, "80.0 GB left", 0, "Used 0 B / 80.0 GB", "Resets: Pending sync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuotaView view = quotaView(c.quota, S::of(c.english));
    EXPECT_EQ(view.unlimited, c.unlimited);
    EXPECT_EQ(view.amount, c.amount);
    EXPECT_DOUBLE_EQ(view.usedFraction, c.fraction);
    EXPECT_EQ(view.usedLine, c.used);
    EXPECT_EQ(view.resetLine, c.reset);
  }
}

// A check that waits until released, answering "no update".
struct HeldCheck {
  bool held = true;
  Wakeup release;
  // The returned function keeps a pointer to this object, so the HeldCheck must stay at its
  // address for as long as the function may be called. The four arguments are ignored.
  UpdateCheck check() {
    return [this](qint64, QString, QString, QString) -> QCoro::Task<std::optional<AppUpdateInfo>> {
      if (held) co_await release.wait();
      co_return std::nullopt;
    };
  }
};

// Each test calls start() first, since page_ and controller_ are null until then. Member order
// matters: upgrades_ calls check_.check() in its initialiser and therefore has to be declared
// after check_.
class ProfilePageTest : public ::testing::Test {
 protected:
  // The page was given the controller by reference, so it goes first. The wait then lets running
  // work finish before the controller is destroyed. A test that stopped before start() has no
  // controller, hence the null test.
  ~ProfilePageTest() override {
    page_.reset();
    if (controller_) waitFor([this] { return !controller_->busy(); });
  }

  // Everything stored has to be in place before the controller is built, because the store is
  // moved into it. For the same reason one fixture can be started once. Without a session the
  // quota argument is ignored.
  void start(std::optional<AccountSession> session, std::optional<AccountQuota> quota) {
    if (session) stores_.storeSession(*session);
    if (session) {
      // The route list is empty because the tests that store a subscription look at the account
      // and its quota, not at routes.
      stores_.storeOfficial(OfficialSubscription(QStringLiteral("proxies: []\n"),
                                                 QDateTime::currentDateTime(), 0, 0, 0,
                                                 std::nullopt, quota));
    }
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    // Running init to its end before the page is created lets the page's first reads see the
    // stored account and quota.
    runTask(controller_->init());
    page_ = std::make_unique<ProfilePageViewModel>(*controller_, &upgrades_);
  }

  // An empty e-mail makes a device account, any other text an e-mail account. The last argument is
  // the ID that the page shows after "用户 ID：".
  static AccountSession account(const QString& email) {
    return AccountSession(email, QStringLiteral("https://127.0.0.1:9"), QStringLiteral("token-1"),
                          false, QStringLiteral("10086"));
  }

  testing::MemoryLocalStore stores_;
  HeldCheck check_;
  AppUpgrades upgrades_{PackageInfo{QStringLiteral("net.zandrivo.tervane"), QStringLiteral("1.2.0"),
                                    QStringLiteral("100")},
                        QStringLiteral("linux"), check_.check()};
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<ProfilePageViewModel> page_;
};

TEST_F(ProfilePageTest, AnEmailAccountNamesItsAddressInTheRowAndTheDeletionWarning) {
  start(account(kEmail), std::nullopt);
  EXPECT_EQ(page_->userIdText(), QStringLiteral("用户 ID：10086"));
  EXPECT_EQ(page_->accountSubtitle(), kEmail);
  EXPECT_TRUE(page_->deviceEntryVisible());
  EXPECT_FALSE(page_->bindEntryVisible());
  // The comparison on the next line builds its expected text with the same function, so it would
  // still pass if that text left the address out. This check proves that the address is really in
  // it.
  EXPECT_TRUE(page_->deleteBody().contains(kEmail));
  EXPECT_EQ(page_->deleteBody(), S::chinese().deleteAccountConfirmBody(kEmail));
  // Without a quota: the pending form.
  EXPECT_FALSE(page_->hasQuota());
  EXPECT_EQ(page_->quotaPending(), QStringLiteral("流量：待同步"));
  EXPECT_EQ(page_->syncQuotaText(), QStringLiteral("同步流量信息"));
}

TEST_F(ProfilePageTest, ADeviceAccountIsWarnedAboutThisDeviceOnly) {
  const QDateTime end(QDate(2024, 5, 5), QTime(9, 7));
  // The quota runs from 5 April to 5 May 2024, and the badge is expected to call its 80 GiB a
  // monthly amount.
  start(account(QString()), AccountQuota(80 * kGiB, 0, 0, 0, false, end.addMonths(-1), end));
  EXPECT_EQ(page_->accountSubtitle(), QStringLiteral("未绑定邮箱"));
  EXPECT_TRUE(page_->bindEntryVisible());
  EXPECT_FALSE(page_->deviceEntryVisible());
  EXPECT_EQ(page_->deleteBody(), S::chinese().deleteAccountConfirmBody(QString()));
  // Shows that the two kinds of account get different warnings, which the equality above cannot
  // tell.
  EXPECT_NE(page_->deleteBody(), S::chinese().deleteAccountConfirmBody(kEmail));
  EXPECT_TRUE(page_->hasQuota());
  EXPECT_EQ(page_->quotaBadge(), QStringLiteral("每月 80G"));
  EXPECT_EQ(page_->resetLine(), QStringLiteral("重置日：2024年5月5日 09:07"));
}

TEST_F(ProfilePageTest, WithoutAnAccountTheRowIsPendingAndTheRoutesNotLoaded) {
  start(std::nullopt, std::nullopt);
  EXPECT_EQ(page_->userIdText(), QStringLiteral("用户 ID 待同步"));
  // The same words as for a device account: a missing account also counts as one without an
  // e-mail.
  EXPECT_EQ(page_->accountSubtitle(), QStringLiteral("未绑定邮箱"));
  EXPECT_EQ(page_->routesSubtitle(), QStringLiteral("尚未加载"));
}

TEST_F(ProfilePageTest, SheetChoicesApplyThroughTheControllerAtOnce) {
  start(account(kEmail), std::nullopt);
  // Returns a list and not one value, so that no marked choice, or two of them, fails the
  // comparison.
  auto currentOf = [](const QVariantList& choices) {
    QStringList current;
    for (const QVariant& choice : choices) {
      if (choice.toMap().value(QStringLiteral("current")).toBool()) {
        current << choice.toMap().value(QStringLiteral("value")).toString();
      }
    }
    return current;
  };
  auto valuesOf = [](const QVariantList& choices) {
    QStringList values;
    for (const QVariant& choice : choices) {
      values << choice.toMap().value(QStringLiteral("value")).toString();
    }
    return values;
  };
  EXPECT_EQ(
      valuesOf(page_->themeChoices()),
      (QStringList{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}));
  EXPECT_EQ(valuesOf(page_->languageChoices()),
            (QStringList{QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("system")}));
  // Nothing was stored for the theme, so this is the default that the next steps start from.
  EXPECT_EQ(currentOf(page_->themeChoices()), QStringList{QStringLiteral("light")});

  int changes = 0;
  QObject::connect(page_.get(), &ProfilePageViewModel::changed, [&] { ++changes; });
  page_->chooseTheme(QStringLiteral("light"));
  page_->chooseLanguage(QStringLiteral("zh"));
  // Delivers queued events before the count is read. Otherwise a late change signal could go
  // unnoticed and the zero would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0) << "the current values change nothing";

  page_->chooseTheme(QStringLiteral("dark"));
  page_->chooseLanguage(QStringLiteral("en"));
  // The language is chosen last and awaited before the results are read. This stops the test on
  // failure, since the texts below are the English ones.
  ASSERT_TRUE(waitFor([this] { return controller_->isEnglish(); }));
  EXPECT_EQ(controller_->themeMode(), ThemeChoice::dark);
  EXPECT_EQ(currentOf(page_->themeChoices()), QStringList{QStringLiteral("dark")});
  EXPECT_EQ(page_->themeSubtitle(), QStringLiteral("Dark"));
  EXPECT_EQ(page_->languageSubtitle(), QStringLiteral("English"));
  EXPECT_EQ(page_->title(), QStringLiteral("Me"));
}

TEST_F(ProfilePageTest, TheUpdateRowNamesTheCheckWhileItRuns) {
  start(account(kEmail), std::nullopt);
  EXPECT_EQ(page_->updateTitle(), QStringLiteral("检查更新"));
  EXPECT_EQ(page_->updateSubtitle(), QStringLiteral("当前版本 1.2.0 (100)"));
  EXPECT_FALSE(page_->checkingUpdates());

  page_->checkForUpdates();
  // The second call arrives while the first check is still held. One wake-up further down must
  // still bring the row back to rest.
  page_->checkForUpdates();
  EXPECT_TRUE(page_->checkingUpdates());
  EXPECT_EQ(page_->updateTitle(), QStringLiteral("正在检查更新…"));
  // Changing the language in the middle of the check shows that the title is worded when it is
  // read, not stored when the check began.
  controller_->setLanguage(AppLanguage::en);
  EXPECT_EQ(page_->updateTitle(), QStringLiteral("Checking for updates…"));
  EXPECT_EQ(page_->updateSubtitle(), QStringLiteral("Version 1.2.0 (100)"));

  check_.release.wake();
  ASSERT_TRUE(waitFor([this] { return !page_->checkingUpdates(); }));
  EXPECT_EQ(page_->updateTitle(), QStringLiteral("Check for Updates"));
}

}  // namespace
}  // namespace tervane::app
