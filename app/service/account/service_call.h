// Pieces shared by the service's API calls (account, subscription, updates): the identity text,
// one request/answer exchange read to its end, and readers of the answer's JSON shape
// {"code", "data", "msg"}.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bridges/http/http_client.h"

namespace tervane::app {

// Makes the "x-user-agent" identity text for one request; its failure ends the request unsent.
using ApiIdentityProvider = std::function<QCoro::Task<QString>()>;

// A response read to its end.
struct ApiAnswer {
  int status = 0;
  QList<HttpHeader> headers;
  QByteArray body;

  // The first header of that name (case-insensitive), empty when absent.
  QByteArray header(const QByteArray& name) const;
};

namespace service_call {

// "/jiasu/" + path on the origin; `query` is added when not empty.
QUrl apiUrl(const QUrl& origin, const QString& path, const QString& query = {});

// Scheme, host and port of an origin, as an account session keeps it.
QString originText(const QUrl& origin);

// A request that never follows redirects, with the identity header and, when given, the token.
HttpRequest apiRequest(QByteArray method, QUrl url, const QString& identity,
                       std::chrono::milliseconds deadline,
                       const std::optional<QString>& token = std::nullopt);

// Adds the JSON body and its content type.
void setJsonBody(HttpRequest& request, const nlohmann::ordered_json& body);

// Sends the request and reads the whole body (at most kApiAnswerLimit bytes); the request's
// deadline covers both.
QCoro::Task<ApiAnswer> exchange(std::shared_ptr<HttpClient> client, HttpRequest request);

// The body as a JSON object, or none when it is not valid JSON or not an object.
std::optional<nlohmann::json> jsonObject(const QByteArray& body);

// The value of `key` in an object; null when absent.
const nlohmann::json& member(const nlohmann::json& object, const char* key);

// An integer that fits `int`; none for any other value (texts, fractions, null).
std::optional<int> integerOf(const nlohmann::json& value);

// The text form of a value: a string's content, anything else as its JSON text.
QString textOf(const nlohmann::json& value);

// The text of the first of `keys` present with a non-null value, else none.
std::optional<QString> firstText(const nlohmann::json& object,
                                 std::initializer_list<const char*> keys);

// A non-empty string member, else none.
std::optional<QString> nonEmptyString(const nlohmann::json& object, const char* key);

}  // namespace service_call
}  // namespace tervane::app
