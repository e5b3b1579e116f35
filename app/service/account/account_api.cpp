/*
 * Carries out the account operations as HTTP requests and turns the answers into sessions, device
 * lists or exceptions. An answer is checked in layers: HTTP status 200, a JSON object, code 0,
 * then the shape of its data. accountRequest does the first three for most operations, while the
 * two logins repeat them with messages of their own. Logins go to the default origin, and calls
 * that take a session go to that session's origin with its token. Nothing is saved here, so
 * callers have to keep the session they get back.
 */
#include "service/account/account_api.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>

#include "core/domain/account_values.h"
#include "core/failures.h"
#include "service/api_identity/api_identity.h"

namespace tervane::app {

using namespace service_call;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::chrono::milliseconds kAccountDeadline = std::chrono::seconds(12);
// Used by deviceLogin alone; the password login keeps the shorter deadline.
constexpr std::chrono::milliseconds kDeviceLoginDeadline = std::chrono::seconds(15);

bool isEmail(const QString& trimmed) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(trimmed).hasMatch();
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

QString httpStatusText(const char* prefix, int status) {
  return QString::fromUtf8(prefix) + QString::number(status);
}

// A value that is not a string reads as empty text, so a missing detail does not fail the whole
// answer.
QString stringMember(const json& object, const char* key) {
  const auto& value = member(object, key);
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

AccountApi::AccountApi(std::shared_ptr<HttpClient> client, QUrl defaultOrigin,
                       ApiIdentityProvider identity)
    : client_(std::move(client)),
      defaultOrigin_(std::move(defaultOrigin)),
      identity_(std::move(identity)) {}

QString AccountApi::defaultOriginText() const {
  return defaultOrigin_.toString();
}

// Gives back only the "data" member, and only when the code is 0. A code of 3 throws an ApiFailure
// that carries the 3, so callers can tell refusals apart; an HTTP status other than 200 throws one
// without a code.
QCoro::Task<json> AccountApi::accountRequest(QString origin, QString path, Call call) {
  const QUrl url = apiOrigin(origin);
  QString identity;
  // A caller that needs several requests to carry the same identity passes it in, as devices does.
  // Otherwise a new one is asked for each time.
  if (call.identity) {
    identity = *call.identity;
  } else {
    auto making = identity_();
    identity = co_await std::move(making);
  }
  HttpRequest request =
      apiRequest(call.method, apiUrl(url, path), identity, kAccountDeadline, call.token);
  if (call.body) setJsonBody(request, *call.body);
  // The task gets a name before it is awaited, here and below, so that its by-value arguments are
  // not temporaries of the co_await expression.
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  if (answer.status != 200) throw ApiFailure(httpStatusText("账号接口 HTTP ", answer.status));
  const auto body = jsonObject(answer.body);
  // A body that is no JSON object and a code that is no integer both leave this empty, so one
  // check covers them.
  const auto code = body ? integerOf(member(*body, "code")) : std::nullopt;
  if (!code) throw FormatFailure(QStringLiteral("账号接口响应格式错误"));
  if (*code != 0) {
    throw ApiFailure(firstText(*body, {"msg", "message"}).value_or(QStringLiteral("账号操作失败")),
                     code);
  }
  co_return member(*body, "data");
}

// Input is checked before the identity is made, so a malformed e-mail or an empty password costs
// no request. The password is trimmed just as in resetPassword and bindAccount; trimming in only
// one of them would make a password with outer spaces fail to match.
QCoro::Task<AccountSession> AccountApi::login(QString email, QString password) {
  const QUrl origin = apiOrigin(defaultOriginText());
  const QString trimmedEmail = email.trimmed();
  const QString trimmedPassword = password.trimmed();
  if (!isEmail(trimmedEmail)) throw FormatFailure(QStringLiteral("请输入有效邮箱"));
  if (trimmedPassword.isEmpty()) throw FormatFailure(QStringLiteral("请输入密码"));

  auto making = identity_();
  const QString identity = co_await std::move(making);
  HttpRequest request =
      apiRequest("POST", apiUrl(origin, QStringLiteral("login")), identity, kAccountDeadline);
  setJsonBody(request,
              ordered_json{{"email", utf8(trimmedEmail)}, {"password", utf8(trimmedPassword)}});
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  if (answer.status != 200) throw ApiFailure(httpStatusText("登录接口 HTTP ", answer.status));
  const auto body = jsonObject(answer.body);
  if (!body) throw FormatFailure(QStringLiteral("登录响应格式错误"));
  const auto& codeValue = member(*body, "code");
  const auto code = integerOf(codeValue);
  // An empty optional also differs from 0, so a missing or non-integer code counts as a failed
  // login.
  if (code != 0) {
    // Code 7 means a wrong e-mail or password, whatever text the service sends with it.
    if (code == 7) throw ApiFailure(QStringLiteral("邮箱或密码不正确"), code);
    throw ApiFailure(firstText(*body, {"msg", "message"})
                         .value_or(QStringLiteral("登录失败（业务代码 ") + textOf(codeValue) +
                                   QStringLiteral("）")),
                     code);
  }
  const auto& data = member(*body, "data");
  if (!data.is_object()) throw FormatFailure(QStringLiteral("登录成功响应缺少账号数据"));
  auto token = nonEmptyString(data, "token");
  // The token may sit directly in the data or inside "userInfo"; the direct one wins.
  if (!token) token = nonEmptyString(member(data, "userInfo"), "token");
  if (!token) throw FormatFailure(QStringLiteral("登录响应缺少有效凭证"));
  co_return AccountSession(trimmedEmail, originText(origin), *token, false, responseUserId(data));
}

// Sends the identity but neither e-mail nor password. The session therefore has an empty e-mail,
// which is the state bindAccount requires.
QCoro::Task<AccountSession> AccountApi::deviceLogin() {
  const QUrl origin = apiOrigin(defaultOriginText());
  auto making = identity_();
  const QString identity = co_await std::move(making);
  HttpRequest request = apiRequest("GET", apiUrl(origin, QStringLiteral("fastlogin")), identity,
                                   kDeviceLoginDeadline);
  auto exchanging = exchange(client_, std::move(request));
  const ApiAnswer answer = co_await std::move(exchanging);

  if (answer.status != 200) throw ApiFailure(httpStatusText("设备登录接口 HTTP ", answer.status));
  const auto body = jsonObject(answer.body);
  if (!body) throw FormatFailure(QStringLiteral("设备登录响应格式错误"));
  const auto& codeValue = member(*body, "code");
  const auto code = integerOf(codeValue);
  const auto& data = member(*body, "data");
  if (code != 0) {
    // Code 7 means an expired login only together with a "reload" that is the JSON value true; a 1
    // or the text "true" does not count. Without it the general message below applies.
    if (code == 7 && member(data, "reload") == true) {
      throw ApiFailure(QStringLiteral("登录已失效，请重新登录"), code);
    }
    throw ApiFailure(firstText(*body, {"msg"})
                         .value_or(QStringLiteral("设备登录失败（业务代码 ") + textOf(codeValue) +
                                   QStringLiteral("）")),
                     code);
  }
  const auto token = nonEmptyString(data, "token");
  if (!token) throw FormatFailure(QStringLiteral("设备账号响应缺少有效凭证"));
  co_return AccountSession(QString(), originText(origin), *token, false, responseUserId(data));
}

QCoro::Task<void> AccountApi::sendVerification(QString email, bool forReset) {
  Call call;
  call.body = ordered_json{{"email", utf8(email.trimmed())},
                           {"verifyType", forReset ? "findpass" : "register"}};
  auto requesting =
      accountRequest(defaultOriginText(), QStringLiteral("sendVerifyEmail"), std::move(call));
  // The returned data is dropped; awaiting still matters, because a refusal arrives as an
  // exception.
  co_await std::move(requesting);
}

QCoro::Task<void> AccountApi::resetPassword(QString email, QString password, QString code) {
  Call call;
  call.body = ordered_json{{"email", utf8(email.trimmed())},
                           {"password", utf8(password.trimmed())},
                           {"verifyCode", utf8(code.trimmed())}};
  auto requesting =
      accountRequest(defaultOriginText(), QStringLiteral("findpass"), std::move(call));
  co_await std::move(requesting);
}

// Gives an account without an e-mail its login data and makes sure it is still the same account
// afterwards, by comparing the user id from before with the one after.
QCoro::Task<AccountSession> AccountApi::bindAccount(AccountSession session, QString email,
                                                    QString password, QString code) {
  if (!session.email().isEmpty()) {
    throw StateFailure(QStringLiteral("当前账号已绑定邮箱，请使用切换账号"));
  }
  std::optional<QString> userId = session.userId();
  // The old id has to be known before the binding request, since the comparison at the end depends
  // on it. A session without one costs an extra profile request.
  if (!userId) {
    auto reading = profile(session);
    const AccountSession known = co_await std::move(reading);
    userId = known.userId();
  }

  const QString trimmedEmail = email.trimmed();
  Call call;
  call.token = session.token();
  call.body = ordered_json{{"email", utf8(trimmedEmail)},
                           {"password", utf8(password.trimmed())},
                           {"verifyCode", utf8(code.trimmed())}};
  auto requesting =
      accountRequest(session.origin(), QStringLiteral("bindRegister"), std::move(call));
  const json data = co_await std::move(requesting);
  const auto token = nonEmptyString(data, "token");
  if (!token) throw FormatFailure(QStringLiteral("绑定响应缺少有效凭证"));

  AccountSession bound(trimmedEmail, session.origin(), *token, false, responseUserId(data));
  // When the answer names no user, profile looks it up with the new token. It has no id to compare
  // with at that point, so the check below is what catches a different user.
  if (!bound.userId()) {
    auto completing = profile(bound);
    bound = co_await std::move(completing);
  }
  // With "12" before and "15" after, the caller gets an exception instead of the new session. The
  // service has already answered the binding by then; this does not undo it.
  if (bound.userId() != userId) {
    throw StateFailure(QStringLiteral("绑定操作改变了用户 ID，已停止更新本地账号"));
  }
  co_return bound;
}

// Refreshes e-mail and user id from the service and carries origin, token and login flag over
// unchanged. A session that already has an id accepts only the same one; a session without an id
// takes the one received.
QCoro::Task<AccountSession> AccountApi::profile(AccountSession session) {
  Call call;
  call.method = "GET";
  call.token = session.token();
  auto requesting =
      accountRequest(session.origin(), QStringLiteral("getUserInfo"), std::move(call));
  const json data = co_await std::move(requesting);
  const auto& user = member(data, "userInfo");
  // Only the type is checked, so an empty e-mail passes, as an account without one needs.
  if (!member(user, "email").is_string()) {
    throw FormatFailure(QStringLiteral("账号详情响应格式错误"));
  }
  const QString userId = parseUserId(member(user, "id"));
  if (session.userId() && *session.userId() != userId) {
    throw StateFailure(QStringLiteral("账号详情的用户 ID 与当前会话不一致"));
  }
  co_return AccountSession(stringMember(user, "email"), session.origin(), session.token(),
                           session.needsLogin(), userId);
}

QCoro::Task<void> AccountApi::deleteAccount(AccountSession session,
                                            std::optional<QString> password) {
  Call call;
  call.token = session.token();
  // Without a password an empty JSON object is still sent, not a request without a body.
  call.body = password ? ordered_json{{"password", utf8(*password)}} : ordered_json::object();
  auto requesting =
      accountRequest(session.origin(), QStringLiteral("account/delete"), std::move(call));
  co_await std::move(requesting);
}

// One identity serves both requests and the comparison that marks the current device. Asking for
// it twice could register one device and mark another.
QCoro::Task<QList<LoginDevice>> AccountApi::devices(AccountSession session) {
  auto making = identity_();
  const QString identity = co_await std::move(making);
  const auto current = currentDeviceId(identity);

  // Registers this device with the service, so that the list below includes it.
  Call registering;
  registering.token = session.token();
  registering.identity = identity;
  auto registration =
      accountRequest(session.origin(), QStringLiteral("device/current"), std::move(registering));
  co_await std::move(registration);

  Call listing;
  listing.method = "GET";
  listing.token = session.token();
  listing.identity = identity;
  auto requesting =
      accountRequest(session.origin(), QStringLiteral("device/list"), std::move(listing));
  const json data = co_await std::move(requesting);

  QList<LoginDevice> devices;
  // Null counts as an empty list; any other value that is not an array is an error.
  if (data.is_null()) co_return devices;
  if (!data.is_array()) throw FormatFailure(QStringLiteral("登录设备响应格式错误"));
  for (const auto& entry : data) {
    const auto deviceId = nonEmptyString(entry, "deviceId");
    if (!deviceId) throw FormatFailure(QStringLiteral("登录设备缺少身份信息"));
    // Only the device id is required, the other texts may be empty. If the identity held no device
    // id, no entry is marked as current.
    devices.append(LoginDevice{*deviceId, stringMember(entry, "deviceName"),
                               stringMember(entry, "deviceType"), stringMember(entry, "firstLogin"),
                               stringMember(entry, "lastLogin"), *deviceId == current});
  }
  sortLoginDevices(devices);
  co_return devices;
}

QCoro::Task<void> AccountApi::removeDevice(AccountSession session, QString deviceId) {
  Call call;
  call.token = session.token();
  call.body = ordered_json{{"deviceId", utf8(deviceId)}};
  auto requesting =
      accountRequest(session.origin(), QStringLiteral("device/remove"), std::move(call));
  co_await std::move(requesting);
}

// An identity containing "DEVICE_ID(abc)" gives "abc". Empty parentheses do not match, and of
// several matches the first counts.
std::optional<QString> currentDeviceId(const QString& identity) {
  static const QRegularExpression pattern(QStringLiteral("DEVICE_ID\\(([^)]+)\\)"));
  const auto match = pattern.match(identity);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

// The current device goes first whatever its time. The others follow by last login in descending
// text order, so an empty time sorts last, and equal times keep the order they came in.
void sortLoginDevices(QList<LoginDevice>& devices) {
  std::stable_sort(devices.begin(), devices.end(), [](const LoginDevice& a, const LoginDevice& b) {
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    return a.lastLogin > b.lastLogin;
  });
}

}  // namespace tervane::app
