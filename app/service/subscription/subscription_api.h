// The official subscription and the account's traffic quota, read from the service with the
// account's token. Failures: `ApiFailure` for answers of the service (code 7 when the login has
// expired), `FormatFailure` for malformed data, and the HTTP client's time-outs and network
// failures.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "bridges/http/http_client.h"
#include "service/account/service_call.h"
#include "service/subscription/account_quota.h"
#include "service/subscription/official_subscription.h"

namespace tervane::app {

class SubscriptionApi {
 public:
  // `client` is the API client (envelope and failover below it).
  SubscriptionApi(std::shared_ptr<HttpClient> client, ApiIdentityProvider identity);

  // `origin` and `token` are those of the account session.
  QCoro::Task<OfficialSubscription> fetch(QString origin, QString token);
  // The quota figures alone. The deadline drops the connection when it passes.
  QCoro::Task<AccountQuota> accountQuota(QString origin, QString token);

 private:
  std::shared_ptr<HttpClient> client_;
  ApiIdentityProvider identity_;
};

// The quota announced by the subscription's response headers, or none when the account has no
// monthly quota. `userInfo` is `parseUserInfo` of the same response.
std::optional<AccountQuota> quotaFromHeaders(const ApiAnswer& answer,
                                             const QMap<QString, qint64>& userInfo);

}  // namespace tervane::app
