/*
 * Makes one update check as a POST to the service and sorts the answer into an update, none or an
 * exception. `check` waits for the identity, builds the request with it, then waits for the
 * exchange. The answer is tested from the outside in: HTTP status, JSON object, service code, then
 * `data`, which `AppUpdateInfo::fromJson` turns into the result.
 */
#include "service/updates/update_api.h"

#include <chrono>

#include "core/domain/account_values.h"
#include "core/failures.h"

namespace tervane::app {

using namespace service_call;

namespace {

constexpr std::chrono::milliseconds kCheckDeadline = std::chrono::seconds(15);

}  // namespace

UpdateApi::UpdateApi(std::shared_ptr<HttpClient> client, QUrl defaultOrigin,
                     ApiIdentityProvider identity)
    : client_(std::move(client)),
      defaultOrigin_(std::move(defaultOrigin)),
      identity_(std::move(identity)) {}

QCoro::Task<std::optional<AppUpdateInfo>> UpdateApi::check(qint64 buildNumber, QString packageName,
                                                           QString platformName, QString version) {
  const QUrl url = apiUrl(apiOrigin(defaultOrigin_.toString()), QStringLiteral("appversion"));
  auto making = identity_();
  const QString identity = co_await std::move(making);
  HttpRequest request = apiRequest("POST", url, identity, kCheckDeadline);
  // The build number travels as text, so 120 is sent as "120".
  setJsonBody(request, nlohmann::ordered_json{
                           {"version", version.toStdString()},
                           {"versionNum", QString::number(buildNumber).toStdString()},
                           {"platform", platformName.toStdString()},
                           {"packageName", packageName.toStdString()},
                           {"udid", ""},
                       });
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  // The status is tested before the body is parsed, so an error page is reported by its HTTP
  // status and not as a format error.
  if (answer.status != 200) {
    throw ApiFailure(QStringLiteral("更新接口 HTTP ") + QString::number(answer.status));
  }
  const auto body = jsonObject(answer.body);
  if (!body) throw FormatFailure(QStringLiteral("更新接口响应格式错误"));
  const auto& codeValue = member(*body, "code");
  const auto code = integerOf(codeValue);
  if (code != 0) {
    // The service's own `msg` is preferred; without one the message shows the code as it was
    // received.
    throw ApiFailure(
        firstText(*body, {"msg"}).value_or(QStringLiteral("更新接口业务错误 ") + textOf(codeValue)),
        code);
  }
  const auto& data = member(*body, "data");
  // A null `data` with code 0 is a normal answer meaning no update, while any other non-object is
  // malformed.
  if (data.is_null()) co_return std::nullopt;
  if (!data.is_object()) throw FormatFailure(QStringLiteral("更新数据格式错误"));
  // The build number is compared again here, so an announced build equal to the running one still
  // gives none.
  co_return AppUpdateInfo::fromJson(data, buildNumber);
}

}  // namespace tervane::app
