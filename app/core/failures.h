// The app's failures are exceptions of one small family so that they travel through `co_await`.
// Every kind carries the text meant for the user (or, for format failures, the reader's own
// explanation); the controller decides per kind what is finally shown.
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tervane::app {

class Failure : public std::exception {
 public:
  explicit Failure(QString message);
  const QString& message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

// The app is in a state where the operation cannot go on ("请先断开连接").
class StateFailure : public Failure {
 public:
  using Failure::Failure;
};

// Data from outside or from storage does not have the expected shape.
class FormatFailure : public Failure {
 public:
  using Failure::Failure;
};

// A wait exceeded its deadline.
class TimeoutFailure : public Failure {
 public:
  using Failure::Failure;
};

// The HTTP client could not complete an exchange (connection, TLS, host lookup).
class NetworkFailure : public Failure {
 public:
  // `connection`: the connection could not be made or was lost, so trying again may help;
  // otherwise the other side did not speak the protocol (or TLS, or the proxy failed).
  enum class Kind { other, connection };

  explicit NetworkFailure(QString message, Kind kind = Kind::other)
      : Failure(std::move(message)), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The service answered, but with an error; `code` is its business code when it gave one.
class ApiFailure : public Failure {
 public:
  explicit ApiFailure(QString message, std::optional<int> code = std::nullopt);
  std::optional<int> code() const noexcept { return code_; }

 private:
  std::optional<int> code_;
};

// A strict quota refresh could not confirm the quota; `cause` is what went wrong underneath.
class QuotaSyncFailure : public Failure {
 public:
  explicit QuotaSyncFailure(std::exception_ptr cause);
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

// The operation is not available on this device; the message may be empty.
class UnsupportedFailure : public Failure {
 public:
  explicit UnsupportedFailure(QString message = {});
};

// The message of any exception: a Failure's own text, else what() as UTF-8.
QString messageOf(const std::exception_ptr& error);

}  // namespace tervane::app
