/*
 * Turns an account's credentials into JSON and back. Reading checks the values before it builds
 * the session, so one that comes out of fromJson has an accepted origin and a non-empty token; the
 * constructor takes its arguments unchecked. A finished session is not altered: the one change on
 * offer returns a copy.
 */
#include "core/domain/account_session.h"

#include <utility>

#include "core/domain/account_values.h"
#include "core/failures.h"

namespace tervane::app {
namespace {

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw FormatFailure(QStringLiteral("stored account session: \"%1\" is not %2")
                          .arg(QLatin1String(key), QLatin1String(expected)));
}

// Null means the key is absent, which differs from a key that holds JSON null. The pointer leads
// into the object and is good only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

AccountSession::AccountSession(QString email, QString origin, QString token, bool needsLogin,
                               std::optional<QString> userId)
    : email_(std::move(email)),
      origin_(std::move(origin)),
      token_(std::move(token)),
      needsLogin_(needsLogin),
      userId_(std::move(userId)) {}

nlohmann::ordered_json AccountSession::toJson() const {
  nlohmann::ordered_json json;
  json["email"] = email_.toStdString();
  json["origin"] = origin_.toStdString();
  json["token"] = token_.toStdString();
  json["needsLogin"] = needsLogin_;
  // The explicit JSON type gives both branches a common type; without a user id the key is still
  // written, as null.
  json["userId"] = userId_ ? nlohmann::ordered_json(userId_->toStdString()) : nullptr;
  return json;
}

AccountSession AccountSession::fromJson(const nlohmann::json& object) {
  if (!object.is_object())
    throw FormatFailure(QStringLiteral("stored account session: not an object"));

  const auto* origin = member(object, "origin");
  if (!origin || !origin->is_string()) wrongType("origin", "a string");
  // Called for its exception alone. The session keeps the stored text, so a trailing slash
  // survives and counts in comparisons.
  apiOrigin(QString::fromStdString(origin->get<std::string>()));

  const auto* token = member(object, "token");
  if (!token || !token->is_string()) wrongType("token", "a string");
  if (token->get_ref<const std::string&>().empty()) {
    throw FormatFailure(QStringLiteral("本地会话凭证为空，请重新登录"));
  }

  const auto* email = member(object, "email");
  if (email && !email->is_string() && !email->is_null()) wrongType("email", "a string or null");

  const auto* needsLogin = member(object, "needsLogin");
  if (needsLogin && !needsLogin->is_boolean() && !needsLogin->is_null()) {
    wrongType("needsLogin", "a boolean or null");
  }

  std::optional<QString> userId;
  // Absent and null both mean no id. A stored number 42 becomes "42", which toJson then writes as
  // a string.
  if (const auto* id = member(object, "userId"); id && !id->is_null()) userId = parseUserId(*id);

  return AccountSession(
      email && email->is_string() ? QString::fromStdString(email->get<std::string>()) : QString(),
      QString::fromStdString(origin->get<std::string>()),
      QString::fromStdString(token->get<std::string>()),
      needsLogin && needsLogin->is_boolean() && needsLogin->get<bool>(), std::move(userId));
}

AccountSession AccountSession::withNeedsLogin() const {
  AccountSession copy = *this;
  copy.needsLogin_ = true;
  return copy;
}

}  // namespace tervane::app
