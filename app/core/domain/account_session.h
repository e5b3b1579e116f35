// The credentials of the signed-in account, as an immutable value with its stored JSON form.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

class AccountSession {
 public:
  AccountSession(QString email, QString origin, QString token, bool needsLogin,
                 std::optional<QString> userId);

  const QString& email() const { return email_; }  // empty for a device account
  const QString& origin() const { return origin_; }
  const QString& token() const { return token_; }
  bool needsLogin() const { return needsLogin_; }
  const std::optional<QString>& userId() const { return userId_; }

  // {"email", "origin", "token", "needsLogin", "userId"} in this order; userId may be null.
  nlohmann::ordered_json toJson() const;

  // Reads the stored form back; throws FormatFailure (or the validators' failures) on bad input.
  static AccountSession fromJson(const nlohmann::json& object);

  AccountSession withNeedsLogin() const;

  bool operator==(const AccountSession&) const = default;

 private:
  QString email_;
  QString origin_;
  QString token_;
  bool needsLogin_;
  std::optional<QString> userId_;
};

}  // namespace tervane::app
