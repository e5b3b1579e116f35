// The login screen's model over an in-memory controller, with the account calls scripted: the
// field rules, the verification e-mail and its countdown, the three modes, the question before
// leaving a device account, and what a failure leaves on the screen.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/view_models/login_page_view_model.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// QString, the global one. Inside tervane::app it would not be found, and failed comparisons would
// not print the text this way.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using testing::runTask;
using testing::waitFor;

TEST(LoginFieldRules, AnAddressNeedsAnAtAndADotWithoutSpaces) {
  // Spaces around the address are tolerated, spaces within it are not. "li@.test" has both an at
  // sign and a dot but nothing between them, and "li@@example.test" has one at sign too many.
  const std::pair<const char*, bool> cases[] = {
      {"li@example.test", true},
      {"  li@example.test  ", true},
      {"a@b.c", true},
      {"li@example", false},
      {"li example@x.test", false},
      {"@example.test", false},
      {"li@@example.test", false},
      {"", false},
      {"li@.test", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isValidEmail(QString::fromUtf8(text)), valid);
  }
}

// Records the account calls; each answers at once (or, while `hold` is set, after `release`) and
// fails with `failure` when one is set.
struct ScriptedAccount {
  QStringList calls;
  std::optional<QString> failure;
  bool hold = false;
  Wakeup release;

  // Takes the text by value because the coroutine may still be suspended after its caller has
  // returned. The call is recorded before the wait, so a held call already shows in `calls`, while
  // `failure` is read after the wait and may be set while the call is held.
  QCoro::Task<void> answer(QString call) {
    calls << call;
    if (hold) co_await release.wait();
    if (failure) throw ApiFailure(*failure, 7);
  }

  // The lambdas keep a pointer to this object, so it must outlive the page that holds them; the
  // fixture declares it before the page for that reason.
  LoginCalls calls_() {
    LoginCalls made;
    made.sendVerification = [this](QString email, bool forReset) {
      return answer(QStringLiteral("send ") + email + (forReset ? " reset" : " register"));
    };
    made.resetPassword = [this](QString email, QString password, QString code) {
      return answer(QStringLiteral("reset ") + email + " " + password + " " + code);
    };
    made.login = [this](QString email, QString password) {
      return answer(QStringLiteral("login ") + email + " " + password);
    };
    made.bindAccount = [this](QString email, QString password, QString code) {
      return answer(QStringLiteral("bind ") + email + " " + password + " " + code);
    };
    return made;
  }
};

class LoginPageTest : public ::testing::Test {
 protected:
  // The page goes first because it works on the controller. Then the event loop runs until the
  // controller is idle, so that no operation is left in flight when the members are destroyed. The
  // controller is null if start() was never called.
  ~LoginPageTest() override {
    page_.reset();
    if (controller_) waitFor([this] { return !controller_->busy(); });
  }

  // `email`: the signed-in account's address (empty: a device account); none: no account.
  void start(std::optional<QString> email, AccountFormMode mode, bool scripted = true) {
    // The session must be stored before the controller is built, since the store is moved into it
    // below and init() runs on what it holds. For the same reason start() can be used once per
    // test.
    if (email) {
      stores_.storeSession(AccountSession(*email, QStringLiteral("https://127.0.0.1:9"),
                                          QStringLiteral("token-1"), false,
                                          QStringLiteral("10086")));
    }
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    runTask(controller_->init());
    // Without scripted calls the page gets nullopt and falls back on the controller's own account
    // calls.
    page_ = std::make_unique<LoginPageViewModel>(
        *controller_, mode, scripted ? std::optional(account_.calls_()) : std::nullopt);
    QObject::connect(page_.get(), &LoginPageViewModel::closeRequested,
                     [this](bool result) { closes_ << result; });
    QObject::connect(page_.get(), &LoginPageViewModel::confirmationRequested,
                     [this] { ++questions_; });
  }

  void fill(const QString& email, const QString& password, const QString& code = {}) {
    page_->setEmail(email);
    page_->setPassword(password);
    page_->setCode(code);
  }

  testing::MemoryLocalStore stores_;
  ScriptedAccount account_;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<LoginPageViewModel> page_;
  QList<bool> closes_;
  int questions_ = 0;
};

TEST_F(LoginPageTest, TheFormChecksItsFieldsOnlyOnSubmit) {
  start(QStringLiteral("li@example.test"), AccountFormMode::bind);
  EXPECT_EQ(page_->email(), QStringLiteral("li@example.test")) << "the session's address";
  EXPECT_TRUE(page_->codeVisible());
  EXPECT_EQ(page_->emailError(), QString());
  struct Case {
    const char* name;
    QString email, password, code;
    QString emailError, passwordError, codeError;
  };
  // The rows share one page, so they also check that old messages go away: the second row expects
  // no address error after the first row caused one, and the third expects the password and code
  // errors to be gone. Text of spaces alone counts as empty.
  const Case cases[] = {
      {"all empty", "", "", "", "请输入有效邮箱", "请输入密码", "请输入邮箱验证码"},
      {"spaces only", "li@example.test", "   ", " ", "", "请输入密码", "请输入邮箱验证码"},
      {"bad address", "li@example", "p", "1", "请输入有效邮箱", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill(c.email, c.password, c.code);
    runTask(page_->runSubmit());
    EXPECT_EQ(page_->emailError(), c.emailError);
    EXPECT_EQ(page_->passwordError(), c.passwordError);
    EXPECT_EQ(page_->codeError(), c.codeError);
  }
  // Each row has at least one bad field, so no submit may have reached the account calls.
  EXPECT_TRUE(account_.calls.isEmpty());
  EXPECT_FALSE(page_->submitting());
}

TEST_F(LoginPageTest, ChangingModeKeepsOnlyTheAddress) {
  start(QString(), AccountFormMode::bind);
  fill(QStringLiteral("li@example.test"), QStringLiteral("pw"), QStringLiteral("123456"));
  runTask(page_->runSubmit());  // fills the field rules' messages; nothing is missing
  page_->changeMode(LoginPageViewModel::SwitchAccount);
  EXPECT_FALSE(page_->codeVisible());
  EXPECT_EQ(page_->email(), QStringLiteral("li@example.test"));
  EXPECT_EQ(page_->password(), QString());
  EXPECT_EQ(page_->code(), QString());
  EXPECT_EQ(page_->title(), QStringLiteral("切换已绑定邮箱"));
  EXPECT_EQ(page_->passwordLabel(), QStringLiteral("密码"));
  page_->changeMode(LoginPageViewModel::Reset);
  EXPECT_EQ(page_->passwordLabel(), QStringLiteral("新密码"));
  EXPECT_EQ(page_->subtitle(), QStringLiteral("验证邮箱后设置新的登录密码"));
}

TEST_F(LoginPageTest, OneCodeIsSentAndTheButtonCountsDownToSendAgain) {
  start(QString(), AccountFormMode::reset);
  EXPECT_EQ(page_->sendText(), QStringLiteral("获取验证码"));
  // An invalid address sends nothing.
  page_->setEmail(QStringLiteral("li@"));
  runTask(page_->runSendCode());
  // The send button reports a bad address in the page's general error, whereas a submit puts it
  // beside the field in emailError().
  EXPECT_EQ(page_->error(), QStringLiteral("请输入有效邮箱"));
  EXPECT_TRUE(account_.calls.isEmpty());

  page_->setEmail(QStringLiteral("li@example.test"));
  // Holding the first call keeps it in flight, so the second sendCode() meets a send that is still
  // running and must be dropped. It also lets the busy text and the disabled button be seen before
  // the answer arrives.
  account_.hold = true;
  page_->sendCode();
  page_->sendCode();
  EXPECT_EQ(page_->sendText(), QStringLiteral("发送中…"));
  EXPECT_FALSE(page_->sendEnabled());
  EXPECT_EQ(page_->error(), QString());
  account_.release.wake();
  ASSERT_TRUE(waitFor([this] { return !page_->sending(); }));
  EXPECT_EQ(account_.calls, QStringList{QStringLiteral("send li@example.test reset")});
  EXPECT_EQ(page_->notice(), QStringLiteral("验证码已发送，请查收邮箱"));
  EXPECT_EQ(page_->sendText(), QStringLiteral("60 秒"));
  page_->sendCode();
  EXPECT_EQ(account_.calls.size(), 1) << "not during the countdown";

  controller_->setLanguage(AppLanguage::en);
  // The countdown is driven by hand instead of waiting a minute. It starts at 60; this tick gives
  // 59, the 59 in the loop give 0, and the extra one at the end must not take it below 0.
  page_->tick();
  EXPECT_EQ(page_->sendText(), QStringLiteral("59s"));
  for (int i = 0; i < 59; ++i) page_->tick();
  EXPECT_EQ(page_->secondsLeft(), 0);
  EXPECT_EQ(page_->sendText(), QStringLiteral("Send Code"));
  EXPECT_TRUE(page_->sendEnabled());
  page_->tick();
  EXPECT_EQ(page_->secondsLeft(), 0);
}

TEST_F(LoginPageTest, TheBindModeAsksForARegisterCode) {
  start(QString(), AccountFormMode::bind);
  page_->setEmail(QStringLiteral("li@example.test"));
  runTask(page_->runSendCode());
  EXPECT_EQ(account_.calls, QStringList{QStringLiteral("send li@example.test register")});
}

TEST_F(LoginPageTest, AResetStaysOpenToSignInWithTheNewPassword) {
  start(QString(), AccountFormMode::reset);
  fill(QStringLiteral("li@example.test"), QStringLiteral("new-pw"), QStringLiteral("123456"));
  runTask(page_->runSubmit());
  EXPECT_EQ(account_.calls, QStringList{QStringLiteral("reset li@example.test new-pw 123456")});
  EXPECT_TRUE(closes_.isEmpty());
  // The mode change that follows a successful reset keeps the address and clears the password, yet
  // the notice has to survive it, since it tells the user what to do next.
  EXPECT_EQ(page_->mode(), AccountFormMode::switchAccount);
  EXPECT_EQ(page_->email(), QStringLiteral("li@example.test"));
  EXPECT_EQ(page_->password(), QString());
  EXPECT_EQ(page_->notice(), QStringLiteral("密码已重置，可使用新密码切换已绑定邮箱"));
  EXPECT_FALSE(page_->submitting());
}

TEST_F(LoginPageTest, LeavingADeviceAccountAsksFirst) {
  start(QString(), AccountFormMode::switchAccount);
  EXPECT_TRUE(page_->cautionVisible());
  EXPECT_TRUE(page_->bindLinkVisible());
  // The id in the text is the one start() stored in the session.
  EXPECT_EQ(page_->confirmBody(),
            QStringLiteral("用户 ID：10086 尚未绑定邮箱。切换后可能无法找回此账号，导致该用户的数据"
                           "丢失。建议先绑定邮箱，再切换。"));
  fill(QStringLiteral(" li@example.test "), QStringLiteral("pw"));

  // "暂不切换": back to the form, nothing sent.
  page_->submit();
  // The question is raised within submit() itself, before any event loop runs, and the page counts
  // as submitting until it is answered.
  EXPECT_EQ(questions_, 1);
  EXPECT_TRUE(page_->submitting());
  page_->answerConfirmation(false);
  ASSERT_TRUE(waitFor([this] { return !page_->submitting(); }));
  EXPECT_TRUE(account_.calls.isEmpty());
  EXPECT_TRUE(closes_.isEmpty());

  // "继续切换": the trimmed address, and the screen closes.
  page_->submit();
  page_->answerConfirmation(true);
  ASSERT_TRUE(waitFor([this] { return !closes_.isEmpty(); }));
  EXPECT_EQ(account_.calls, QStringList{QStringLiteral("login li@example.test pw")});
  EXPECT_EQ(closes_, QList<bool>{true});
  EXPECT_EQ(page_->password(), QString());
}

TEST_F(LoginPageTest, AWrongPasswordStaysOnTheScreen) {
  start(QStringLiteral("old@example.test"), AccountFormMode::switchAccount);
  EXPECT_FALSE(page_->cautionVisible());
  EXPECT_FALSE(page_->bindLinkVisible());
  // The answer fails after the release, so the busy state can be checked first and the error
  // afterwards.
  account_.failure = QStringLiteral("邮箱或密码不正确");
  fill(QStringLiteral("li@example.test"), QStringLiteral("wrong"));
  account_.hold = true;
  page_->submit();
  EXPECT_EQ(questions_, 0) << "an account with an e-mail is not asked about";
  EXPECT_EQ(page_->submitText(), QStringLiteral("正在提交…"));
  EXPECT_FALSE(page_->sendEnabled());
  EXPECT_FALSE(page_->switchLinkEnabled());
  account_.release.wake();
  ASSERT_TRUE(waitFor([this] { return !page_->submitting(); }));
  EXPECT_EQ(page_->error(), QStringLiteral("邮箱或密码不正确"));
  EXPECT_TRUE(closes_.isEmpty());
  // The typed password is kept after a failure, unlike after a successful switch, so that it can
  // be corrected.
  EXPECT_EQ(page_->password(), QStringLiteral("wrong"));
}

TEST_F(LoginPageTest, BindingIsRefusedForAnAccountWithAnEmail) {
  // The controller's own calls: the account API refuses before asking the service.
  start(QStringLiteral("old@example.test"), AccountFormMode::bind, false);
  fill(QStringLiteral("li@example.test"), QStringLiteral("pw"), QStringLiteral("123456"));
  runTask(page_->runSubmit());
  EXPECT_EQ(page_->error(), QStringLiteral("当前账号已绑定邮箱，请使用切换账号"));
  EXPECT_TRUE(closes_.isEmpty());
  // The refusal must leave the signed-in account as it was.
  EXPECT_EQ(controller_->session()->email(), QStringLiteral("old@example.test"));
}

TEST_F(LoginPageTest, AFailureAfterTheAccountChangedClosesAndGoesToTheBanner) {
  start(QStringLiteral("old@example.test"), AccountFormMode::switchAccount);
  // The scripted sign-in changes the account (as the controller does), then fails.
  LoginCalls calls = account_.calls_();
  // Ends the session first and only then throws, which separates this case from a plain wrong
  // password. An error from the logout itself is swallowed, so the failure the page sees is the
  // ApiFailure below.
  calls.login = [this](QString, QString) -> QCoro::Task<void> {
    auto signingOut = controller_->logout();
    try {
      co_await std::move(signingOut);
    } catch (...) {
    }
    throw ApiFailure(QStringLiteral("线路同步失败"), 1);
  };
  // Replaces the page made by start(), and its signal connections go with it, so closeRequested is
  // connected again. The question signal is not needed, as an account with an address is not
  // asked.
  page_ = std::make_unique<LoginPageViewModel>(*controller_, AccountFormMode::switchAccount, calls);
  QObject::connect(page_.get(), &LoginPageViewModel::closeRequested,
                   [this](bool result) { closes_ << result; });
  fill(QStringLiteral("li@example.test"), QStringLiteral("pw"));
  runTask(page_->runSubmit());
  // Although the call failed, the screen closes with true, because the account it was opened for
  // is gone. The message appears in the controller's error text, and the page's own error stays
  // empty.
  EXPECT_EQ(closes_, QList<bool>{true});
  EXPECT_EQ(page_->error(), QString());
  EXPECT_EQ(page_->password(), QString());
  EXPECT_EQ(controller_->errorText(), QStringLiteral("线路同步失败"));
}

TEST_F(LoginPageTest, AScreenThatGoesWhileAskingSendsNothing) {
  start(QString(), AccountFormMode::switchAccount);
  fill(QStringLiteral("li@example.test"), QStringLiteral("pw"));
  page_->submit();
  EXPECT_EQ(questions_, 1);
  page_.reset();
  // Gives anything the closed page may have left queued a chance to run before the check that
  // nothing was sent.
  QCoreApplication::processEvents();
  EXPECT_TRUE(account_.calls.isEmpty());
}

TEST_F(LoginPageTest, ResultsAfterTheScreenClosedChangeNothing) {
  start(QString(), AccountFormMode::reset);
  page_->setEmail(QStringLiteral("li@example.test"));
  // The call is recorded and then held, so the page is destroyed while its send is in flight. The
  // wake-up resumes the call with no page left to report to, and `account_` is still alive to be
  // resumed on.
  account_.hold = true;
  page_->sendCode();
  page_.reset();
  account_.release.wake();
  QCoreApplication::processEvents();
  EXPECT_EQ(account_.calls.size(), 1);
}

}  // namespace
}  // namespace tervane::app
