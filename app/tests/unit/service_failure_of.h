// The message of the failure of type F that `call` throws, or a marker when it throws none.
#pragma once

#include <QString>

namespace tervane::app::testing {

template <typename F, typename Call>
QString failureOf(Call&& call) {
  try {
    call();
  } catch (const F& failure) {
    return failure.message();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace tervane::app::testing
