// How a task failed, for table-driven tests: the failure's kind, its message and, for
// `ApiFailure`, its code.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <ostream>
#include <string>

#include "core/failures.h"
#include "support/run_task.h"

namespace tervane::app::testing {

struct FailureOutcome {
  std::string kind;  // "api", "format", "state", "timeout", "network", "other" or "none"
  QString message;
  std::optional<int> code;

  bool operator==(const FailureOutcome&) const = default;
  friend void PrintTo(const FailureOutcome& outcome, std::ostream* out) {
    *out << outcome.kind << " \"" << outcome.message.toStdString() << "\"";
    if (outcome.code) *out << " code " << *outcome.code;
  }
};

inline FailureOutcome apiFailure(const char* message, std::optional<int> code = std::nullopt) {
  return {"api", QString::fromUtf8(message), code};
}
inline FailureOutcome formatFailure(const char* message) {
  return {"format", QString::fromUtf8(message), std::nullopt};
}
inline FailureOutcome stateFailure(const char* message) {
  return {"state", QString::fromUtf8(message), std::nullopt};
}

template <typename T>
FailureOutcome failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const ApiFailure& failure) {
    return {"api", failure.message(), failure.code()};
  } catch (const FormatFailure& failure) {
    return {"format", failure.message(), std::nullopt};
  } catch (const StateFailure& failure) {
    return {"state", failure.message(), std::nullopt};
  } catch (const TimeoutFailure& failure) {
    return {"timeout", failure.message(), std::nullopt};
  } catch (const NetworkFailure& failure) {
    return {"network", failure.message(), std::nullopt};
  } catch (const Failure& failure) {
    return {"other", failure.message(), std::nullopt};
  }
  return {"none", {}, std::nullopt};
}

// The message of the failure of type F that `call` throws, or a marker when it throws none.
template <typename F, typename Call>
QString failureMessageOf(Call&& call) {
  try {
    call();
  } catch (const F& failure) {
    return failure.message();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace tervane::app::testing
