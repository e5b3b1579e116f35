// The update check as the user meets it: what a manual and an automatic check tell, when the
// dialog opens and when a put-off build comes back, and the dialog's texts and link opening.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/async/wakeup.h"
#include "core/built_in_settings.h"
#include "core/failures.h"
#include "service/updates/update_api.h"
#include "support/run_task.h"
#include "support/scripted_http_client.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/upgrades/update_dialog_model.h"
#include "ui/upgrades/update_platform.h"

namespace tervane::app {
namespace {

using testing::runTask;
using testing::ScriptedHttpClient;

// Used by the dialog's link test as a "#sha256=" fragment, which must be gone from the address
// handed to the opener.
const QString kDigest =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Number and force are the parts the checks depend on. The other fields are constant, so calling
// it twice with the same arguments gives builds that can be compared with each other.
AppUpdateInfo build(qint64 number, bool force = false) {
  return AppUpdateInfo{
      QStringLiteral("1.3.0"),        number, QStringLiteral("https://dl.example.net/tervane.exe"),
      QStringLiteral("修复若干问题"), force,  std::nullopt};
}

// Lets posted resumptions run.
void settle() {
  // Several rounds give a resumption that posts another one its turn too. The count is bounded
  // because a check may still be waiting for its dialog, which a loop until completion would never
  // get past.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The service: records each call and answers with `answer` (which may throw), after `release`
// when `hold` is set.
class ScriptedService {
 public:
  // The arguments of one check in the order the service receives them, kept together so a test can
  // compare them in one go.
  struct Call {
    qint64 buildNumber;
    QString packageName;
    QString platformName;
    QString version;
    bool operator==(const Call&) const = default;
  };

  // By default there is no update. It is called when the reply is made, not when the request
  // arrives, so a test may replace it while a call is held.
  std::function<std::optional<AppUpdateInfo>()> answer = [] {
    return std::optional<AppUpdateInfo>();
  };
  // Has to be set before the check starts, as respond reads it once on the way in.
  bool hold = false;
  Wakeup release;
  std::vector<Call> calls;

  // The returned function keeps a pointer to this object, so the service must outlive whatever
  // holds the function.
  UpdateCheck check() {
    // A plain lambda that forwards to a member coroutine. The arguments move into a Call owned by
    // that coroutine's frame, so they stay valid while it is suspended.
    return [this](qint64 buildNumber, QString packageName, QString platformName, QString version) {
      return respond(
          Call{buildNumber, std::move(packageName), std::move(platformName), std::move(version)});
    };
  }

 private:
  QCoro::Task<std::optional<AppUpdateInfo>> respond(Call call) {
    // Recorded before any waiting, so a test can count requests that are still unanswered.
    calls.push_back(std::move(call));
    if (hold) co_await release.wait();
    // An exception thrown by the script leaves through the task and reaches the code awaiting the
    // check, as a failed request would.
    co_return answer();
  }
};

// The screen: records messages and dialogs; a dialog closes at once with the next of `answers`,
// or, when there is none, with `heldAnswer` after `release`.
class ScriptedScreen : public UpgradePresenter {
 public:
  // Cleared by a test to act out a screen that went away while the service was still working.
  bool shown = true;
  QStringList messages;
  std::vector<AppUpdateInfo> dialogs;
  QStringList labels;
  // Used up from the front, one for each dialog. True means the download was opened, false that
  // the update was put off.
  std::deque<bool> answers;
  bool heldAnswer = false;
  Wakeup release;

  bool screenShown() const override { return shown; }
  void showMessage(QString text) override { messages.append(std::move(text)); }
  QCoro::Task<bool> showDialog(AppUpdateInfo update, QString currentLabel) override {
    // Dialog and label are recorded before the answer, so an open dialog already counts.
    dialogs.push_back(std::move(update));
    labels.append(std::move(currentLabel));
    if (!answers.empty()) {
      const bool answer = answers.front();
      answers.pop_front();
      co_return answer;
    }
    co_await release.wait();
    // Read after the wake-up, so a test must set it before calling wake().
    co_return heldAnswer;
  }
};

class AppUpgradesTest : public ::testing::Test {
 protected:
  // The members are fully constructed by the time this body runs, so the screen exists already.
  AppUpgradesTest() { upgrades_.setPresenter(screen_); }

  // Answers every check with this build.
  void offer(AppUpdateInfo update) {
    // The build is captured by value and a fresh copy is returned each time, so one offer serves
    // any number of checks.
    service_.answer = [update] { return std::optional<AppUpdateInfo>(update); };
  }

  // Declared ahead of the upgrades object, whose initializer calls check() on it. Members are
  // destroyed in reverse order, so the service also outlives the function it gave away.
  ScriptedService service_;
  std::shared_ptr<ScriptedScreen> screen_ = std::make_shared<ScriptedScreen>();
  AppUpgrades upgrades_{PackageInfo{QStringLiteral("net.zandrivo.tervane"), QStringLiteral("1.2.0"),
                                    QStringLiteral("100")},
                        QStringLiteral("linux"), service_.check()};
};

// Walks through reply, kind of check and state of the screen. A manual check reports failures and
// "already latest"; an automatic one stays silent about both, yet still opens the dialog for an
// update.
TEST_F(AppUpgradesTest, TellsTheOutcomeOfAManualCheckOnly) {
  using Answer = std::function<std::optional<AppUpdateInfo>()>;
  const Answer none = [] { return std::optional<AppUpdateInfo>(); };
  const Answer update = [] { return std::optional<AppUpdateInfo>(build(120)); };
  // Generic, so it keeps the failure's concrete type, on which the message depends. The inner
  // return type must be spelled out, because a body that merely throws would be deduced as void.
  const auto failing = [](auto failure) -> Answer {
    return [failure]() -> std::optional<AppUpdateInfo> { throw failure; };
  };
  struct Case {
    const char* name;
    QString platform;
    bool manual;
    bool shownAfterCall;  // the screen is still there when the service answers
    Answer answer;
    QStringList messages;
    int dialogs;
  };
  // The prefix shared by the failure messages. What follows depends on the type: API and state
  // failures show their own text, while network and format failures get a general sentence, so
  // "Connection refused" never reaches the user.
  const QString failed = QStringLiteral("检查更新失败：");
  // With no platform name the service is not asked, even though the script would offer an update:
  // a manual check explains this and an automatic one says nothing. With the screen gone, neither
  // message nor dialog appears.
  const std::vector<Case> cases{
      {"service error",
       "linux",
       true,
       true,
       failing(ApiFailure(QStringLiteral("更新接口 HTTP 502"))),
       {failed + "更新接口 HTTP 502"},
       0},
      {"network",
       "linux",
       true,
       true,
       failing(
           NetworkFailure(QStringLiteral("Connection refused"), NetworkFailure::Kind::connection)),
       {failed + "暂时无法连接服务，请检查网络后重试"},
       0},
      {"bad link",
       "linux",
       true,
       true,
       failing(StateFailure(QStringLiteral("升级链接无效"))),
       {failed + "升级链接无效"},
       0},
      {"bad data",
       "linux",
       true,
       true,
       failing(FormatFailure(QStringLiteral("更新数据格式错误"))),
       {failed + "服务数据暂时无法读取，请稍后重试"},
       0},
      {"automatic failure",
       "linux",
       false,
       true,
       failing(ApiFailure(QStringLiteral("更新接口 HTTP 502"))),
       {},
       0},
      {"latest", "linux", true, true, none, {"当前已是最新版本"}, 0},
      {"automatic latest", "linux", false, true, none, {}, 0},
      {"manual update", "linux", true, true, update, {}, 1},
      {"automatic update", "linux", false, true, update, {}, 1},
      {"screen gone, failure",
       "linux",
       true,
       false,
       failing(ApiFailure(QStringLiteral("更新接口 HTTP 502"))),
       {},
       0},
      {"screen gone, latest", "linux", true, false, none, {}, 0},
      {"screen gone, update", "linux", false, false, update, {}, 0},
      {"no platform", "", true, true, update, {"当前平台暂不支持检查更新"}, 0},
      {"no platform, automatic", "", false, true, update, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Service, screen and upgrades are new for each row, so a put-off build or a leftover message
    // cannot leak into the next one.
    ScriptedService service;
    service.answer = c.answer;
    // Holding the reply opens a gap between request and answer in which the screen can disappear.
    service.hold = true;
    auto screen = std::make_shared<ScriptedScreen>();
    screen->answers = {true};
    AppUpgrades upgrades(PackageInfo{QStringLiteral("net.zandrivo.tervane"),
                                     QStringLiteral("1.2.0"), QStringLiteral("100")},
                         c.platform, service.check());
    upgrades.setPresenter(screen);

    // Runs up to the held reply before returning. The three steps must keep this order: changing
    // the flag before the call would test a screen that was absent from the start.
    auto checking = upgrades.check(c.manual);
    screen->shown = c.shownAfterCall;
    service.release.wake();
    runTask(std::move(checking));

    EXPECT_EQ(screen->messages, c.messages);
    EXPECT_EQ(int(screen->dialogs.size()), c.dialogs);
    // Exactly one request when there is a platform, none without, whatever the outcome.
    EXPECT_EQ(service.calls.size(), c.platform.isEmpty() ? 0u : 1u);
    EXPECT_FALSE(upgrades.showing());
  }
}

// Checks what is sent to the service and what is given to the dialog. The build number "100"
// travels as the integer 100, while the label joins version and number as "1.2.0 (100)".
TEST_F(AppUpgradesTest, AsksAboutTheRunningBuildAndShowsItsLabel) {
  offer(build(120));
  screen_->answers = {true};
  runTask(upgrades_.check());
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0],
            (ScriptedService::Call{100, QStringLiteral("net.zandrivo.tervane"),
                                   QStringLiteral("linux"), QStringLiteral("1.2.0")}));
  ASSERT_EQ(screen_->dialogs.size(), 1u);
  EXPECT_EQ(screen_->dialogs[0], build(120));
  EXPECT_EQ(screen_->labels, QStringList{QStringLiteral("1.2.0 (100)")});

  // "7b" is not a whole number, so the number falls back to 0 instead of 7, while the label keeps
  // the raw text.
  AppUpgrades unnumbered(
      PackageInfo{QStringLiteral("p"), QStringLiteral("1.0"), QStringLiteral("7b")},
      QStringLiteral("linux"), service_.check());
  EXPECT_EQ(unnumbered.buildNumber(), 0);
  EXPECT_EQ(unnumbered.currentLabel(), QStringLiteral("1.0 (7b)"));
}

// The steps share one upgrades object and build on each other, so their order is part of the test.
TEST_F(AppUpgradesTest, APutOffBuildReturnsOnlyWhenAskedForcedOrNewer) {
  struct Step {
    const char* name;
    AppUpdateInfo update;
    bool manual;
    bool offered;
    bool closesWith;  // when offered
    // The number expected to be remembered after the step, not before it.
    std::optional<qint64> dismissed;
  };
  // Closing build 120 with false remembers 120, which silences automatic checks for it but not
  // manual or forced ones. Forced build 125 is also closed with false, yet 120 stays remembered,
  // so 125 is offered again. Build 130 is closed with true, which remembers nothing, and it too
  // comes back.
  const std::vector<Step> steps{
      {"put off", build(120), false, true, false, 120},
      {"not offered again automatically", build(120), false, false, false, 120},
      {"offered when asked", build(120), true, true, false, 120},
      {"the same build forced", build(120, true), false, true, false, 120},
      {"a forced build is never put off", build(125, true), false, true, false, 120},
      {"and comes back", build(125, true), false, true, false, 120},
      {"a newer build, opened", build(130), false, true, true, 120},
      {"opening is not putting off", build(130), false, true, true, 120},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    offer(step.update);
    screen_->dialogs.clear();
    // Assigned afresh, as a step that opens no dialog leaves its answer unused.
    screen_->answers = {step.closesWith};
    runTask(upgrades_.check(step.manual));
    EXPECT_EQ(screen_->dialogs.size(), step.offered ? 1u : 0u);
    EXPECT_EQ(upgrades_.dismissed(), step.dismissed);
    EXPECT_TRUE(screen_->messages.isEmpty());
  }
}

TEST_F(AppUpgradesTest, OneDialogAtATime) {
  offer(build(120));
  // No answer is queued, so this check stays suspended in the open dialog, and showing() is true
  // as soon as the call returns.
  auto first = upgrades_.check();
  ASSERT_TRUE(upgrades_.showing());

  // While the dialog is open a check does nothing at all.
  runTask(upgrades_.check(true));
  EXPECT_EQ(service_.calls.size(), 1u);
  EXPECT_TRUE(screen_->messages.isEmpty());

  // True matters here: false would put build 120 off, and the automatic check further down would
  // then not offer it.
  screen_->heldAnswer = true;
  screen_->release.wake();
  runTask(std::move(first));
  EXPECT_FALSE(upgrades_.showing());

  // Two checks waiting for the service together: the second finds the first one's dialog open.
  service_.hold = true;
  screen_->dialogs.clear();
  auto automatic = upgrades_.check(false);
  auto manual = upgrades_.check(true);
  // One wake-up releases both held requests. settle() is used because neither task is awaited yet,
  // and the one with the dialog cannot finish before the screen is released.
  service_.release.wake();
  settle();
  EXPECT_EQ(screen_->dialogs.size(), 1u);
  screen_->heldAnswer = true;
  screen_->release.wake();
  runTask(std::move(automatic));
  runTask(std::move(manual));
  // Counted again after both tasks have ended, to rule out that the second check opened its dialog
  // once the first had closed.
  EXPECT_EQ(screen_->dialogs.size(), 1u);
  EXPECT_FALSE(upgrades_.showing());
}

TEST_F(AppUpgradesTest, TheUpdateRowChecksOnceAtATime) {
  QList<bool> checking;
  // Records the property's value at each signal, so the list shows repeated or missing
  // notifications as well as the values.
  QObject::connect(&upgrades_, &AppUpgrades::checkingChanged,
                   [&] { checking.append(upgrades_.checking()); });
  service_.hold = true;
  upgrades_.requestRowCheck();
  // Arrives while the first request is held, and must neither reach the service nor signal again.
  upgrades_.requestRowCheck();
  EXPECT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(checking, QList<bool>{true});

  service_.release.wake();
  settle();
  EXPECT_EQ(checking, (QList<bool>{true, false}));
  // The row's check counts as a manual one, since it reports that there is nothing newer.
  EXPECT_EQ(screen_->messages, QStringList{QStringLiteral("当前已是最新版本")});
}

TEST(AppUpgradesBuiltIn, ChecksWithTheBuildsOwnValuesThroughTheService) {
  auto http = std::make_shared<ScriptedHttpClient>();
  UpdateApi api(http, QUrl(QStringLiteral("https://api.example.net")),
                []() -> QCoro::Task<QString> { co_return QStringLiteral("DEVICE_ID(x)"); });
  const auto upgrades = AppUpgrades::initialize(api);
  auto screen = std::make_shared<ScriptedScreen>();
  upgrades->setPresenter(screen);
  EXPECT_EQ(upgrades->platformName(), updatePlatformName());
#ifdef Q_OS_LINUX
  EXPECT_EQ(updatePlatformName(), QStringLiteral("linux"));
#endif

  // The reply is queued before the check. A success code with null data means no update, which
  // leads to the "latest" message.
  http->answerJson({{"code", 0}, {"data", nullptr}});
  runTask(upgrades->check(true));
  EXPECT_EQ(screen->messages, QStringList{QStringLiteral("当前已是最新版本")});
  ASSERT_EQ(http->requests().size(), 1);
  // value() with a string default throws if the field holds another type, so the build number has
  // to be sent as a JSON string.
  const auto body = nlohmann::json::parse(http->requests()[0].body.toStdString());
  EXPECT_EQ(body.value("version", ""), settings::kVersion);
  EXPECT_EQ(body.value("versionNum", ""), settings::kBuildNumber);
  EXPECT_EQ(body.value("packageName", ""), settings::kPackageName);
  EXPECT_EQ(body.value("platform", ""), updatePlatformName().toStdString());
}

// ---- The dialog ----

const QString kLabel = QStringLiteral("1.2.0 (100)");

TEST(UpdateDialogModel, DescribesTheBuild) {
  struct Case {
    AppUpdateInfo update;
    QString title;
    QString versionLine;
    QString notes;
    // The reverse of the force flag. The three ways out are checked separately, because closing
    // any one of them off would not close off the others.
    bool dismissible;  // "later", back and outside
  };
  const QString url = QStringLiteral("https://dl.example.net/t.exe");
  const std::vector<Case> cases{
      {{"1.3.0", 120, url, " 修复若干问题\n", false, std::nullopt},
       "发现新版本",
       "v1.3.0 (120) · 当前 1.2.0 (100)",
       "修复若干问题",
       true},
      {{"", 120, url, "", true, std::nullopt},
       "升级后继续启航",
       "Build 120 · 当前 1.2.0 (100)",
       "包含体验优化与问题修复",
       false},
      {{"2.0.0", 200, url, " \n ", false, std::nullopt},
       "发现新版本",
       "v2.0.0 (200) · 当前 1.2.0 (100)",
       "包含体验优化与问题修复",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versionLine.toStdString());
    const UpdateDialogModel model(c.update, kLabel, [](const QUrl&) { return true; });
    EXPECT_EQ(model.title(), c.title);
    EXPECT_EQ(model.versionLine(), c.versionLine);
    EXPECT_EQ(model.notes(), c.notes);
    EXPECT_EQ(model.laterVisible(), c.dismissible);
    EXPECT_EQ(model.backDismissible(), c.dismissible);
    EXPECT_EQ(model.outsideDismissible(), c.dismissible);
    EXPECT_EQ(model.laterText(), QStringLiteral("稍后再说"));
    EXPECT_EQ(model.mainText(), QStringLiteral("前往下载"));
    EXPECT_TRUE(model.mainEnabled());
    EXPECT_EQ(model.errorText(), QString());
    EXPECT_EQ(model.maxWidth(), 360);
  }
}

// A link must be HTTPS and carry no user name; otherwise the opener is not called and the dialog
// stays open with an error. A successful opening closes it with true, unless the update is forced.
TEST(UpdateDialogModel, OpensTheDownloadPage) {
  struct Case {
    const char* name;
    QString downUrl;
    bool force;
    bool openerSucceeds;
    QString opened;  // empty: the opener is not asked
    std::optional<QString> error;
    QList<bool> closes;
  };
  const QString page = QStringLiteral("https://dl.example.net/t.exe");
  // In the first row the opener receives the page without its "#sha256=" fragment. The forced row
  // succeeds but emits no close, so the user cannot get past the update by opening the link.
  const std::vector<Case> cases{
      {"opened, closes", page + "#sha256=" + kDigest, false, true, page, std::nullopt, {true}},
      {"forced stays open", page, true, true, page, std::nullopt, {}},
      {"http refused", "http://dl.example.net/t.exe", false, true, "", "更新链接无效", {}},
      {"user refused", "https://me@dl.example.net/t.exe", false, true, "", "更新链接无效", {}},
      {"no link", "", false, true, "", "更新链接无效", {}},
      {"opener fails", page, false, false, page, "无法打开更新页面", {}},
      {"opener fails, forced", page, true, false, page, "无法打开更新页面", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the opener runs, which is how the refused links are told from a failed
    // opening.
    QString opened;
    AppUpdateInfo update = build(120, c.force);
    update.downUrl = c.downUrl;
    UpdateDialogModel model(update, kLabel, [&](const QUrl& url) {
      opened = url.toString();
      return c.openerSucceeds;
    });
    QList<bool> closes;
    QObject::connect(&model, &UpdateDialogModel::closeRequested,
                     [&](bool result) { closes.append(result); });

    model.openLink();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(model.error(), c.error);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(model.isOpen(), c.closes.isEmpty());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.mainText(), QStringLiteral("前往下载"));
  }
}

// The opener is called from inside openLink(), so it can look at the model in the middle of the
// operation.
TEST(UpdateDialogModel, IsBusyWhileOpeningAndMayBeRetried) {
  struct Seen {
    bool busy;
    QString mainText;
    bool mainEnabled;
    bool laterVisible;
    bool backDismissible;
    QString error;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::deque<bool> outcomes{false, true};
  // The opener needs the dialog that is being constructed with it, so it goes through this
  // pointer. The pointer must be set before the first openLink().
  UpdateDialogModel* model = nullptr;
  UpdateDialogModel dialog(build(120), kLabel, [&](const QUrl&) {
    seen.push_back({model->busy(), model->mainText(), model->mainEnabled(), model->laterVisible(),
                    model->backDismissible(), model->errorText()});
    const bool outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
  });
  model = &dialog;

  dialog.openLink();
  EXPECT_EQ(dialog.errorText(), QStringLiteral("无法打开更新页面"));
  EXPECT_TRUE(dialog.laterVisible());
  // Taken before the second attempt, so it is already waiting when the dialog closes and must be
  // completed by that.
  auto waiting = dialog.closed();
  dialog.openLink();

  // Expected on both attempts. On the second one the empty error shows that the message of the
  // first failure is removed before the opener runs.
  const Seen busy{true, QStringLiteral("正在处理…"), false, false, false, QString()};
  EXPECT_EQ(seen, (std::vector<Seen>{busy, busy})) << "the error is cleared for the new attempt";
  EXPECT_FALSE(dialog.busy());
  EXPECT_FALSE(dialog.error());
  EXPECT_TRUE(runTask(std::move(waiting)));
}

// later() respects the force flag and does nothing on a forced update. dismiss() stands for the
// view being gone and closes even a forced one, with false as the result.
TEST(UpdateDialogModel, ClosesOnceAndOnlyWhenItMay) {
  struct Case {
    const char* name;
    bool force;
    std::function<void(UpdateDialogModel&)> act;
    QList<bool> closes;
  };
  // In the last row the successful opening closes with true, and the two calls after it must
  // neither emit again nor change the result.
  const std::vector<Case> cases{
      {"later", false, [](UpdateDialogModel& m) { m.later(); }, {false}},
      {"later on a forced update", true, [](UpdateDialogModel& m) { m.later(); }, {}},
      {"dismissed by the view", false, [](UpdateDialogModel& m) { m.dismiss(); }, {false}},
      {"forced, its view gone", true, [](UpdateDialogModel& m) { m.dismiss(); }, {false}},
      {"opened, then later",
       false,
       [](UpdateDialogModel& m) {
         m.openLink();
         m.later();
         m.dismiss();
       },
       {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDialogModel model(build(120, c.force), kLabel, [](const QUrl&) { return true; });
    QList<bool> closes;
    QObject::connect(&model, &UpdateDialogModel::closeRequested,
                     [&](bool result) { closes.append(result); });
    c.act(model);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(model.isOpen(), c.closes.isEmpty());
    if (!c.closes.isEmpty()) {
      // Asked for after the dialog has closed, closed() must still deliver the result instead of
      // waiting for another signal.
      EXPECT_EQ(runTask(model.closed()), c.closes.front());
    }
  }
}

}  // namespace
}  // namespace tervane::app
