// The login screen without its view: one form for three tasks (signing in with a bound e-mail,
// binding an e-mail to the device account, resetting a password), its field rules, the
// verification e-mail with its resend countdown, and the outcome of a submission. The account
// change itself is the controller's; the verification e-mail and the reset are the account API's.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/wakeup.h"
#include "core/domain/account_session.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {

class AcceleratorController;

// The calls the screen makes; by default the controller's and its account API's.
struct LoginCalls {
  std::function<QCoro::Task<void>(QString email, bool forReset)> sendVerification;
  std::function<QCoro::Task<void>(QString email, QString password, QString code)> resetPassword;
  std::function<QCoro::Task<void>(QString email, QString password)> login;
  std::function<QCoro::Task<void>(QString email, QString password, QString code)> bindAccount;

  static LoginCalls of(AcceleratorController& controller);
};

// The trimmed text is an address: something, "@", something, ".", something, without spaces.
bool isValidEmail(const QString& text);

class LoginPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LoginPageModel)
  Q_PROPERTY(int mode READ modeIndex WRITE setModeIndex NOTIFY changed)
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool cautionVisible READ cautionVisible NOTIFY changed)
  Q_PROPERTY(QString caution READ caution NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString emailLabel READ emailLabel NOTIFY changed)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY changed)
  Q_PROPERTY(QString codeLabel READ codeLabel NOTIFY changed)
  Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
  Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
  Q_PROPERTY(bool codeVisible READ codeVisible NOTIFY changed)
  Q_PROPERTY(bool hidePassword READ hidePassword NOTIFY changed)
  Q_PROPERTY(QString visibilityTooltip READ visibilityTooltip NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
  Q_PROPERTY(QString sendText READ sendText NOTIFY changed)
  Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(QString submitText READ submitText NOTIFY changed)
  Q_PROPERTY(QString privacyText READ privacyText NOTIFY changed)
  Q_PROPERTY(QString termsText READ termsText NOTIFY changed)
  Q_PROPERTY(bool switchLinkVisible READ switchLinkVisible NOTIFY changed)
  Q_PROPERTY(bool switchLinkEnabled READ switchLinkEnabled NOTIFY changed)
  Q_PROPERTY(QString switchLinkText READ switchLinkText NOTIFY changed)
  Q_PROPERTY(bool bindLinkVisible READ bindLinkVisible NOTIFY changed)
  Q_PROPERTY(QString bindLinkText READ bindLinkText NOTIFY changed)
  Q_PROPERTY(bool forgotLinkVisible READ forgotLinkVisible NOTIFY changed)
  Q_PROPERTY(QString forgotLinkText READ forgotLinkText NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
  Q_PROPERTY(QString confirmBody READ confirmBody NOTIFY changed)
  Q_PROPERTY(QString confirmCancelText READ confirmCancelText NOTIFY changed)
  Q_PROPERTY(QString confirmContinueText READ confirmContinueText NOTIFY changed)
  Q_PROPERTY(QString backText READ backText NOTIFY changed)

 public:
  enum Mode { SwitchAccount = 0, Bind = 1, Reset = 2 };
  Q_ENUM(Mode)

  // `controller` must outlive the screen; `calls` default to the controller's.
  LoginPageViewModel(AcceleratorController& controller, AccountFormMode mode,
                     std::optional<LoginCalls> calls = std::nullopt, QObject* parent = nullptr);
  // The screen of the scene over the host's controller; the view sets its mode.
  explicit LoginPageViewModel(QObject* parent = nullptr);
  ~LoginPageViewModel() override;

  AccountFormMode mode() const { return mode_; }
  int modeIndex() const { return static_cast<int>(mode_); }
  void setModeIndex(int mode);
  // Changing the mode clears the messages and empties the password and the code.
  Q_INVOKABLE void changeMode(int mode);

  const QString& email() const { return email_; }
  void setEmail(const QString& text);
  const QString& password() const { return password_; }
  void setPassword(const QString& text);
  const QString& code() const { return code_; }
  void setCode(const QString& text);

  QString title() const;
  QString subtitle() const;
  bool cautionVisible() const;
  QString caution() const;
  QString notice() const { return notice_.value_or(QString()); }
  QString error() const { return error_.value_or(QString()); }
  QString emailLabel() const;
  QString passwordLabel() const;
  QString codeLabel() const;
  // The field rules' messages, shown once the user submitted.
  QString emailError() const { return emailError_; }
  QString passwordError() const { return passwordError_; }
  QString codeError() const { return codeError_; }
  bool codeVisible() const { return mode_ != AccountFormMode::switchAccount; }
  bool hidePassword() const { return hidePassword_; }
  QString visibilityTooltip() const;
  bool sending() const { return sending_; }
  int secondsLeft() const { return secondsLeft_; }
  QString sendText() const;
  bool sendEnabled() const { return !submitting_ && !sending_ && secondsLeft_ == 0; }
  bool submitting() const { return submitting_; }
  QString submitText() const;
  QString privacyText() const;
  QString termsText() const;
  bool switchLinkVisible() const { return mode_ != AccountFormMode::switchAccount; }
  bool switchLinkEnabled() const { return !submitting_ && !sending_; }
  QString switchLinkText() const;
  bool bindLinkVisible() const;
  QString bindLinkText() const;
  bool forgotLinkVisible() const { return mode_ == AccountFormMode::switchAccount; }
  QString forgotLinkText() const;
  QString confirmTitle() const;
  QString confirmBody() const;
  QString confirmCancelText() const;
  QString confirmContinueText() const;
  QString backText() const;

  Q_INVOKABLE void togglePasswordVisibility();
  // The send button: one verification e-mail, then the 60-second countdown.
  Q_INVOKABLE void sendCode();
  // The submit button (or enter in the password field).
  Q_INVOKABLE void submit();
  // The answer to `confirmationRequested`: true for "continue", false for cancel or dismissal.
  Q_INVOKABLE void answerConfirmation(bool proceed);

  // The coroutines behind the two buttons, for tests that wait for them. Never fail.
  QCoro::Task<void> runSendCode();
  QCoro::Task<void> runSubmit();
  // One countdown step (the timer's tick).
  void tick();

 signals:
  void changed();
  void fieldsChanged();
  // Switching away from a device account: the view asks, then calls `answerConfirmation`.
  void confirmationRequested();
  // The task is done (or the session changed): the screen closes.
  void closeRequested(bool result);

 private:
  const S& texts() const;
  std::optional<QString> userId() const;
  // A current session without an e-mail.
  bool onDeviceAccount() const;
  bool validate();
  void clearFieldErrors();
  LoginCalls& calls();

  AcceleratorController& controller_;
  std::optional<LoginCalls> calls_;
  AccountFormMode mode_;
  QString email_;
  QString password_;
  QString code_;
  bool sending_ = false;
  int secondsLeft_ = 0;
  QTimer countdown_;
  std::optional<QString> notice_;
  bool submitting_ = false;
  bool hidePassword_ = true;
  std::optional<QString> error_;
  QString emailError_;
  QString passwordError_;
  QString codeError_;
  bool awaitingAnswer_ = false;
  bool proceed_ = false;
  // Shared with the waiting submission, so that a screen that goes while it asks still wakes it.
  std::shared_ptr<Wakeup> answered_ = std::make_shared<Wakeup>();
};

}  // namespace tervane::app
