// Asks the service whether a newer build of the app exists. Failures: `ApiFailure` for answers of
// the service, `FormatFailure` for malformed answers, `StateFailure` for an unusable link or
// digest (see `AppUpdateInfo::fromJson`), and the HTTP client's time-outs and network failures.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "bridges/http/http_client.h"
#include "service/account/service_call.h"
#include "service/updates/app_update_info.h"

namespace tervane::app {

class UpdateApi {
 public:
  // `client` is the API client (envelope and failover below it); `defaultOrigin` the service's
  // built-in origin.
  UpdateApi(std::shared_ptr<HttpClient> client, QUrl defaultOrigin, ApiIdentityProvider identity);

  // None when the service knows no build newer than `buildNumber`.
  QCoro::Task<std::optional<AppUpdateInfo>> check(qint64 buildNumber, QString packageName,
                                                  QString platformName, QString version);

 private:
  std::shared_ptr<HttpClient> client_;
  QUrl defaultOrigin_;
  ApiIdentityProvider identity_;
};

}  // namespace tervane::app
