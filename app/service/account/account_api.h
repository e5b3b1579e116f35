// The service's account operations: e-mail and device sign-in, verification e-mails, password
// reset, binding an e-mail to a device account, the profile, account deletion and the signed-in
// devices. Each operation is one exchange (two for `devices`) through the API client; nothing is
// kept between calls, since the controller owns and stores the session.
//
// Failures: `ApiFailure` for answers of the service, `FormatFailure` for malformed answers and for
// the local input checks of `login`, `StateFailure` for refusals about the account's state, and
// whatever the HTTP client and the identity provider raise (time-outs, network failures).
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bridges/http/http_client.h"
#include "core/domain/account_session.h"
#include "service/account/service_call.h"

namespace tervane::app {

// One device signed in to the account. Texts are as the service sends them (empty when missing).
struct LoginDevice {
  QString deviceId;  // never empty
  QString deviceName;
  QString deviceType;
  QString firstLogin;
  QString lastLogin;
  bool isCurrent = false;  // the device making the call

  bool operator==(const LoginDevice&) const = default;
};

class AccountApi {
 public:
  // `client` is the API client (envelope and failover below it); `defaultOrigin` the service's
  // built-in origin, used by the operations that have no session yet.
  AccountApi(std::shared_ptr<HttpClient> client, QUrl defaultOrigin, ApiIdentityProvider identity);

  QCoro::Task<AccountSession> login(QString email, QString password);
  QCoro::Task<AccountSession> deviceLogin();
  QCoro::Task<void> sendVerification(QString email, bool forReset);
  QCoro::Task<void> resetPassword(QString email, QString password, QString code);
  // On success the returned session replaces the caller's; on any failure the caller keeps its own.
  QCoro::Task<AccountSession> bindAccount(AccountSession session, QString email, QString password,
                                          QString code);
  QCoro::Task<AccountSession> profile(AccountSession session);
  // `password`: what the user typed for an account with an e-mail; none for a device account.
  QCoro::Task<void> deleteAccount(AccountSession session, std::optional<QString> password);
  // The current device first, the others by last sign-in, latest first.
  QCoro::Task<QList<LoginDevice>> devices(AccountSession session);
  QCoro::Task<void> removeDevice(AccountSession session, QString deviceId);

 private:
  struct Call {
    QByteArray method = "POST";
    std::optional<nlohmann::ordered_json> body;
    std::optional<QString> token;
    std::optional<QString> identity;  // none: made for this request
  };

  // One account operation on `origin`: "data" of a "code" 0 answer, or the failure.
  QCoro::Task<nlohmann::json> accountRequest(QString origin, QString path, Call call);
  QString defaultOriginText() const;

  std::shared_ptr<HttpClient> client_;
  QUrl defaultOrigin_;
  ApiIdentityProvider identity_;
};

// The device identifier inside an identity text ("DEVICE_ID(…)"), or none.
std::optional<QString> currentDeviceId(const QString& identity);

// Current device first, then by `lastLogin` descending (code-unit order of the texts).
void sortLoginDevices(QList<LoginDevice>& devices);

}  // namespace tervane::app
