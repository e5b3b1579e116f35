#include "service/account/service_call.h"

#include <limits>

#include "core/domain/account_values.h"
#include "service/api_crypto/encrypted_api_client.h"

namespace tervane::app {

QByteArray ApiAnswer::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

namespace service_call {

// The origin's own path is replaced, not extended: "a/b" gives "/jiasu/a/b", so `path` comes
// without a leading slash.
QUrl apiUrl(const QUrl& origin, const QString& path, const QString& query) {
  QUrl url = origin;
  url.setPath(QStringLiteral("/jiasu/") + path);
  if (!query.isEmpty()) url.setQuery(query);
  return url;
}

QString originText(const QUrl& origin) {
  return origin.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                         QUrl::RemoveFragment);
}

HttpRequest apiRequest(QByteArray method, QUrl url, const QString& identity,
                       std::chrono::milliseconds deadline, const std::optional<QString>& token) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.append(HttpHeader("x-user-agent", identity.toUtf8()));
  // Without a token the header is left out, not sent empty.
  if (token) request.headers.append(HttpHeader("token", token->toUtf8()));
  request.followRedirects = false;
  request.deadline = deadline;
  return request;
}

void setJsonBody(HttpRequest& request, const nlohmann::ordered_json& body) {
  request.headers.append(HttpHeader("content-type", "application/json"));
  request.body = QByteArray::fromStdString(body.dump());
}

QCoro::Task<ApiAnswer> exchange(std::shared_ptr<HttpClient> client, HttpRequest request) {
  auto sending = client->send(std::move(request));
  HttpResponse response = co_await std::move(sending);
  auto reading = readApiAnswer(response);
  QByteArray body = co_await std::move(reading);
  co_return ApiAnswer{response.status(), response.headers(), std::move(body)};
}

std::optional<nlohmann::json> jsonObject(const QByteArray& body) {
  // The last argument turns parse exceptions off: malformed text gives a discarded value, which
  // fails is_object like an array or a number does.
  auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

// The result refers into `object` or to the static null, so it must not be used after `object` is
// gone.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json absent;
  if (!object.is_object()) return absent;
  const auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

std::optional<int> integerOf(const nlohmann::json& value) {
  // Unsigned values go first because is_number_integer accepts them too: read as signed,
  // 18446744073709551615 would become -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
      return static_cast<int>(number);
    }
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
      return static_cast<int>(number);
    }
  }
  return std::nullopt;
}

QString textOf(const nlohmann::json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

std::optional<QString> firstText(const nlohmann::json& object,
                                 std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto& value = member(object, key);
    // An empty string counts as present and ends the search; only a missing or null value moves on
    // to the next key.
    if (!value.is_null()) return textOf(value);
  }
  return std::nullopt;
}

std::optional<QString> nonEmptyString(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return QString::fromStdString(value.get<std::string>());
}

}  // namespace service_call
}  // namespace tervane::app
