/*
 * Runs the two asynchronous jobs of an account form, sending a code and submitting, as coroutines
 * over a replaceable set of calls. Both raise their busy flag before they first suspend and hold a
 * QPointer to the screen, which they check after resuming because the screen may be gone by then.
 * A submission validates the fields, may pause until answerConfirmation() is called, then makes
 * the call that fits the mode. How it ends depends on the mode, on a failure and on whether the
 * controller's session changed meanwhile.
 */
#include "ui/view_models/login_page_view_model.h"

#include <QPointer>
#include <QRegularExpression>
#include <exception>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "service/account/account_api.h"
#include "ui/qml_types/ui_context.h"

namespace tervane::app {

LoginCalls LoginCalls::of(AcceleratorController& controller) {
  // The lambdas keep this pointer, so the returned calls must not be used after the controller is
  // gone.
  AcceleratorController* target = &controller;
  LoginCalls calls;
  calls.sendVerification = [target](QString email, bool forReset) {
    return target->accounts().sendVerification(std::move(email), forReset);
  };
  calls.resetPassword = [target](QString email, QString password, QString code) {
    return target->accounts().resetPassword(std::move(email), std::move(password), std::move(code));
  };
  calls.login = [target](QString email, QString password) {
    return target->login(std::move(email), std::move(password));
  };
  calls.bindAccount = [target](QString email, QString password, QString code) {
    return target->bindAccount(std::move(email), std::move(password), std::move(code));
  };
  return calls;
}

bool isValidEmail(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(text.trimmed()).hasMatch();
}

LoginPageViewModel::LoginPageViewModel(AcceleratorController& controller, AccountFormMode mode,
                                       std::optional<LoginCalls> calls, QObject* parent)
    : QObject(parent), controller_(controller), calls_(std::move(calls)), mode_(mode) {
  // Starts with the session's address filled in; for a device account that address is empty.
  if (controller_.session()) email_ = controller_.session()->email();
  countdown_.setInterval(1000);
  QObject::connect(&countdown_, &QTimer::timeout, this, &LoginPageViewModel::tick);
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &LoginPageViewModel::changed);
}

LoginPageViewModel::LoginPageViewModel(QObject* parent)
    : LoginPageViewModel(contextController(), AccountFormMode::switchAccount, std::nullopt,
                         parent) {}

LoginPageViewModel::~LoginPageViewModel() {
  // A question still open: the submission waiting for it ends, seeing the screen gone.
  if (awaitingAnswer_) answered_->wake();
}

// When the constructor got no calls, the controller's are filled in on first use and kept from
// then on.
LoginCalls& LoginPageViewModel::calls() {
  if (!calls_) calls_ = LoginCalls::of(controller_);
  return *calls_;
}

const S& LoginPageViewModel::texts() const {
  return S::of(controller_.isEnglish());
}

std::optional<QString> LoginPageViewModel::userId() const {
  const auto& session = controller_.session();
  return session ? session->userId() : std::nullopt;
}

bool LoginPageViewModel::onDeviceAccount() const {
  const auto& session = controller_.session();
  return session && session->email().isEmpty();
}

void LoginPageViewModel::setModeIndex(int mode) {
  // Unlike changeMode(), writing the current mode again does nothing, so a repeated property write
  // keeps what the user has typed.
  if (mode < 0 || mode > 2 || mode == modeIndex()) return;
  changeMode(mode);
}

void LoginPageViewModel::changeMode(int mode) {
  if (mode < 0 || mode > 2) return;
  // modeIndex() casts the other way, so the numbers of Mode and AccountFormMode have to stay in
  // step.
  mode_ = static_cast<AccountFormMode>(mode);
  // email_ is not among the cleared fields: an address typed in one mode carries over to the next.
  error_.reset();
  notice_.reset();
  password_.clear();
  code_.clear();
  clearFieldErrors();
  emit fieldsChanged();
  emit changed();
}

void LoginPageViewModel::setEmail(const QString& text) {
  // Equal text emits nothing, which ends the round trip when a text field is bound in both
  // directions. setPassword() and setCode() keep the same rule.
  if (text == email_) return;
  email_ = text;
  emit fieldsChanged();
}

void LoginPageViewModel::setPassword(const QString& text) {
  if (text == password_) return;
  password_ = text;
  emit fieldsChanged();
}

void LoginPageViewModel::setCode(const QString& text) {
  if (text == code_) return;
  code_ = text;
  emit fieldsChanged();
}

QString LoginPageViewModel::title() const {
  return texts().accountFormTitle(mode_);
}

QString LoginPageViewModel::subtitle() const {
  switch (mode_) {
    case AccountFormMode::switchAccount:
      return texts().loginSubtitleSwitch(userId());
    case AccountFormMode::bind:
      return texts().loginSubtitleBind(userId());
    case AccountFormMode::reset:
      break;
  }
  return texts().loginSubtitleReset();
}

bool LoginPageViewModel::cautionVisible() const {
  return mode_ == AccountFormMode::switchAccount && onDeviceAccount();
}

QString LoginPageViewModel::caution() const {
  return texts().noBoundEmailCaution();
}

QString LoginPageViewModel::emailLabel() const {
  return texts().emailFieldLabel();
}
QString LoginPageViewModel::passwordLabel() const {
  return texts().passwordFieldLabel(mode_);
}
QString LoginPageViewModel::codeLabel() const {
  return texts().codeFieldLabel();
}
QString LoginPageViewModel::visibilityTooltip() const {
  return texts().passwordVisibilityTooltip(hidePassword_);
}

QString LoginPageViewModel::sendText() const {
  // Sending takes precedence over the countdown, and the plain label appears when neither applies.
  if (sending_) return texts().sendingCode();
  if (secondsLeft_ >= 1) return texts().secondsLeft(secondsLeft_);
  return texts().sendCode();
}

QString LoginPageViewModel::submitText() const {
  // Outside a submission the button carries the page title, so it names the task of the current
  // mode.
  return submitting_ ? texts().submitting() : title();
}

QString LoginPageViewModel::privacyText() const {
  return texts().legalTitle(LegalKind::privacy);
}
QString LoginPageViewModel::termsText() const {
  return texts().legalTitle(LegalKind::terms);
}
QString LoginPageViewModel::switchLinkText() const {
  return texts().switchEmailAccount();
}
bool LoginPageViewModel::bindLinkVisible() const {
  return mode_ == AccountFormMode::switchAccount && onDeviceAccount();
}
QString LoginPageViewModel::bindLinkText() const {
  return texts().bindEmail();
}
QString LoginPageViewModel::forgotLinkText() const {
  return texts().forgotPassword();
}
QString LoginPageViewModel::confirmTitle() const {
  return texts().noBoundEmailDialogTitle();
}
QString LoginPageViewModel::confirmBody() const {
  return texts().noBoundEmailDialogBody(userId());
}
QString LoginPageViewModel::confirmCancelText() const {
  return texts().noBoundEmailDialogCancel();
}
QString LoginPageViewModel::confirmContinueText() const {
  return texts().noBoundEmailDialogContinue();
}
QString LoginPageViewModel::backText() const {
  return texts().close();
}

void LoginPageViewModel::togglePasswordVisibility() {
  if (submitting_) return;
  hidePassword_ = !hidePassword_;
  emit changed();
}

void LoginPageViewModel::clearFieldErrors() {
  emailError_.clear();
  passwordError_.clear();
  codeError_.clear();
}

// Checks the fields without stopping at the first wrong one, so the user sees the messages
// together. A field that passes gets an empty message, which also removes one left from an earlier
// attempt. The code counts only in the modes that show it.
bool LoginPageViewModel::validate() {
  emailError_ = isValidEmail(email_) ? QString() : texts().invalidEmail();
  passwordError_ = password_.trimmed().isEmpty() ? texts().passwordRequired() : QString();
  codeError_ = codeVisible() && code_.trimmed().isEmpty() ? texts().codeRequired() : QString();
  emit changed();
  return emailError_.isEmpty() && passwordError_.isEmpty() && codeError_.isEmpty();
}

void LoginPageViewModel::tick() {
  // Starting from 60, the sixtieth tick reaches 0 and stops the timer, which enables the send
  // button again. The guard keeps a direct call at 0 from going negative.
  if (secondsLeft_ > 0) --secondsLeft_;
  if (secondsLeft_ == 0) countdown_.stop();
  emit changed();
}

void LoginPageViewModel::sendCode() {
  // The returned task is not awaited: a QCoro task starts at once and runs to its end without an
  // owner.
  runSendCode();
}

QCoro::Task<void> LoginPageViewModel::runSendCode() {
  // The same conditions as in sendEnabled(), tested here as well because the call can arrive
  // without the button.
  if (sending_ || submitting_ || secondsLeft_ >= 1) co_return;
  if (!isValidEmail(email_)) {
    error_ = texts().invalidEmail();
    emit changed();
    co_return;
  }
  const QPointer<LoginPageViewModel> screen(this);
  sending_ = true;
  error_.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    auto sending = calls().sendVerification(email_, mode_ == AccountFormMode::reset);
    co_await std::move(sending);
  } catch (...) {
    // Kept for later instead of handled here, so that the check for a vanished screen comes first
    // on success and failure alike.
    failure = std::current_exception();
  }
  if (!screen) co_return;
  if (failure) {
    error_ = userMessage(failure);
  } else {
    // The countdown begins only after a successful send, so a failed one can be repeated at once.
    secondsLeft_ = 60;
    notice_ = texts().codeSentNotice();
    countdown_.start();
  }
  sending_ = false;
  emit changed();
}

void LoginPageViewModel::submit() {
  runSubmit();
}

void LoginPageViewModel::answerConfirmation(bool proceed) {
  // Drops a second answer, or one that comes while no question is open.
  if (!awaitingAnswer_) return;
  awaitingAnswer_ = false;
  // Must be stored before wake(), because the submission reads it once it resumes.
  proceed_ = proceed;
  answered_->wake();
}

QCoro::Task<void> LoginPageViewModel::runSubmit() {
  if (submitting_) co_return;
  // Runs before submitting_ is raised, so invalid fields leave the form unlocked.
  if (!validate()) co_return;
  const QPointer<LoginPageViewModel> screen(this);
  // A copy, not a reference: it is compared with the controller's session after a failure to see
  // whether the account changed during the call.
  const std::optional<AccountSession> before = controller_.session();
  submitting_ = true;
  error_.reset();
  emit changed();

  if (mode_ == AccountFormMode::switchAccount && onDeviceAccount()) {
    // Both are set before the signal. An answer given during the emit would otherwise be ignored
    // by answerConfirmation() or overwritten here.
    awaitingAnswer_ = true;
    proceed_ = false;
    const std::shared_ptr<Wakeup> answered = answered_;
    emit confirmationRequested();
    co_await answered->wait();
    if (!screen) co_return;
    // Cancelling unlocks the form and leaves its fields as they were filled in.
    if (!proceed_) {
      submitting_ = false;
      emit changed();
      co_return;
    }
  }

  // Fixed before the call, since mode_ can change while it runs and the outcome must be handled
  // for the task that was sent.
  const AccountFormMode mode = mode_;
  std::exception_ptr failure;
  try {
    if (mode == AccountFormMode::reset) {
      auto reset = calls().resetPassword(email_, password_, code_);
      co_await std::move(reset);
    } else if (mode == AccountFormMode::bind) {
      auto bind = calls().bindAccount(email_, password_, code_);
      co_await std::move(bind);
    } else {
      auto login = calls().login(email_.trimmed(), password_);
      co_await std::move(login);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!screen) co_return;

  if (!failure) {
    if (mode == AccountFormMode::reset) {
      // The screen stays so that the user can sign in with the new password at once.
      changeMode(static_cast<int>(AccountFormMode::switchAccount));
      // Set after changeMode(), which would clear it. That call has also emptied the password and
      // the code, while the address stays for signing in.
      notice_ = texts().passwordResetNotice();
      submitting_ = false;
      emit changed();
      co_return;
    }
    setPassword(QString());
    submitting_ = false;
    emit changed();
    // Nothing of the screen is touched after this signal, whose handler may close it.
    emit closeRequested(true);
    co_return;
  }
  if (controller_.session() != before) {
    // The account changed before a later step failed: the banner tells, the screen has done its
    // part.
    setPassword(QString());
    controller_.fail(failure);
    submitting_ = false;
    emit changed();
    emit closeRequested(true);
    co_return;
  }
  // The session is unchanged, so the screen stays open with its fields, password included, for
  // another try.
  error_ = userMessage(failure);
  submitting_ = false;
  emit changed();
}

}  // namespace tervane::app
