/*
 * Fetches the subscription and the account quota from the service. Both calls follow one path:
 * await the identity, build a request with the token and a deadline, await the exchange, then
 * check the HTTP status before reading the body. ApiFailure carries refusals by the service,
 * FormatFailure answers that cannot be used. The quota comes from headers in fetch and from a JSON
 * body in accountQuota, and both end in AccountQuota::fromJson.
 */
#include "service/subscription/subscription_api.h"

#include <QDateTime>
#include <chrono>

#include "core/domain/account_values.h"
#include "core/failures.h"

namespace tervane::app {

using namespace service_call;
using nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kFetchDeadline = std::chrono::seconds(15);
constexpr std::chrono::milliseconds kQuotaDeadline = std::chrono::seconds(12);

}  // namespace

SubscriptionApi::SubscriptionApi(std::shared_ptr<HttpClient> client, ApiIdentityProvider identity)
    : client_(std::move(client)), identity_(std::move(identity)) {}

// The texts are taken by value so that they live in the coroutine's frame; references could dangle
// once it suspends.
QCoro::Task<OfficialSubscription> SubscriptionApi::fetch(QString origin, QString token) {
  const QUrl url = apiUrl(apiOrigin(origin), QStringLiteral("subscribe/clash"),
                          QStringLiteral("protocol=reality"));
  auto making = identity_();
  const QString identity = co_await std::move(making);
  HttpRequest request = apiRequest("GET", url, identity, kFetchDeadline, token);
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  if (answer.status != 200) {
    throw ApiFailure(QStringLiteral("线路订阅 HTTP ") + QString::number(answer.status));
  }
  const QString text = QString::fromUtf8(answer.body);
  // The service reports errors as JSON with status 200; a Clash text never starts with "{".
  qsizetype first = 0;
  while (first < text.size() && text.at(first).isSpace()) ++first;
  // Leading white space is skipped first, so a "{" after a blank line is still seen as an error
  // report. An empty text passes on to the Clash reader.
  if (first < text.size() && text.at(first) == u'{') {
    const auto body = jsonObject(answer.body);
    if (!body) throw FormatFailure(QStringLiteral("线路订阅响应格式错误"));
    const auto code = integerOf(member(*body, "code"));
    // Code 7 counts as an expired login only together with a true "reload". That failure carries
    // the code for the caller; the general one below carries only the message.
    if (code == 7 && member(member(*body, "data"), "reload") == true) {
      throw ApiFailure(QStringLiteral("登录已失效，请重新登录"), code);
    }
    throw ApiFailure(firstText(*body, {"msg"}).value_or(QStringLiteral("线路订阅失败")));
  }

  const auto userInfo = parseUserInfo(QString::fromUtf8(answer.header("subscription-userinfo")));
  // The quota and the plain figures below are taken from the same parsed header, so their upload,
  // download and total agree.
  auto quota = quotaFromHeaders(answer, userInfo);
  std::optional<QDateTime> expire;
  if (const auto seconds = userInfo.constFind(QStringLiteral("expire"));
      seconds != userInfo.cend()) {
    // The header gives whole seconds, while the stored form uses milliseconds.
    expire = QDateTime::fromSecsSinceEpoch(*seconds);
  }
  OfficialSubscription subscription(
      text, QDateTime::currentDateTime(), userInfo.value(QStringLiteral("upload"), 0),
      userInfo.value(QStringLiteral("download"), 0), userInfo.value(QStringLiteral("total"), 0),
      expire, std::move(quota));
  // A text can parse and still hold no REALITY node; such a subscription is refused here and not
  // returned empty.
  if (subscription.nodes().isEmpty()) {
    throw FormatFailure(QStringLiteral("当前账号尚无可用的稳定线路，请联系管理员配置"));
  }
  co_return subscription;
}

// Gives none unless the marker header matches exactly; once it matches, bad quota headers throw.
// With "upload=10; download=20; total=100" and unlimited "false", the limit is 100 and 70 remain.
std::optional<AccountQuota> quotaFromHeaders(const ApiAnswer& answer,
                                             const QMap<QString, qint64>& userInfo) {
  if (answer.header("x-tervane-quota") != "account-month-v1") return std::nullopt;
  const QByteArray unlimited = answer.header("x-tervane-quota-unlimited");
  if (unlimited != "true" && unlimited != "false") {
    throw FormatFailure(QStringLiteral("流量限额状态无效"));
  }
  qint64 reserved = 0;
  const QByteArray reservedText = answer.header("x-tervane-quota-reserved");
  if (!reservedText.isEmpty()) {
    bool ok = false;
    reserved = reservedText.toLongLong(&ok, 10);
    if (!ok) throw FormatFailure(QStringLiteral("流量额度数据无效"));
  }
  // Going through fromJson puts the headers under the same checks as a JSON quota. A limited
  // account without a total gets limit 0 and is refused; for an unlimited one the two date texts
  // are not looked at.
  return AccountQuota::fromJson(json{
      {"limit", userInfo.value(QStringLiteral("total"), 0)},
      {"upload", userInfo.value(QStringLiteral("upload"), 0)},
      {"download", userInfo.value(QStringLiteral("download"), 0)},
      {"reserved", reserved},
      {"unlimited", unlimited == "true"},
      {"start", answer.header("x-tervane-quota-start").toStdString()},
      {"end", answer.header("x-tervane-quota-end").toStdString()},
  });
}

QCoro::Task<AccountQuota> SubscriptionApi::accountQuota(QString origin, QString token) {
  const QUrl url = apiUrl(apiOrigin(origin), QStringLiteral("quota"));
  auto making = identity_();
  const QString identity = co_await std::move(making);
  HttpRequest request = apiRequest("GET", url, identity, kQuotaDeadline, token);
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  if (answer.status != 200) {
    throw ApiFailure(QStringLiteral("流量额度 HTTP ") + QString::number(answer.status));
  }
  const auto body = jsonObject(answer.body);
  if (!body) throw FormatFailure(QStringLiteral("流量额度响应格式错误"));
  const auto code = integerOf(member(*body, "code"));
  if (code != 0) {
    throw ApiFailure(firstText(*body, {"msg"}).value_or(QStringLiteral("流量额度读取失败")), code);
  }
  const auto& data = member(*body, "data");
  if (!data.is_object()) throw FormatFailure(QStringLiteral("流量额度响应格式错误"));
  // Tested before the quota is read, so an account without enforcement gets this message and not a
  // complaint about quota data. Only the JSON value true passes.
  if (member(data, "enforced") != true) throw ApiFailure(QStringLiteral("流量额度尚未启用"));
  co_return AccountQuota::fromJson(member(data, "quota"));
}

}  // namespace tervane::app
