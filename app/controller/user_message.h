// The text the user sees for a failure, whatever its kind.
#pragma once

#include <QString>
#include <exception>

namespace tervane::app {

// First matching kind wins: quota confirmation, time-out, network, state and service failures
// (a low-level network failure wrapped in their text reads as one), format, unsupported, other.
QString userMessage(const std::exception_ptr& error);

// Whether `message` carries the text of a low-level network failure as our HTTP client, Qt's
// network stack, or the system report them (time-outs, lost or refused connections, TLS, host
// lookups, socket errors, an operating-system error number).
bool carriesNetworkFailure(const QString& message);

}  // namespace tervane::app
