// The TCP connect time to a node, used to show and rank node latencies.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace tervane::app {

// Whole milliseconds from the start of the connect (host lookup included) until the connection
// stands; the socket is closed at once without sending anything. None on any failure (lookup,
// refusal, the system's connect time-out, a port outside 1…65535); it never throws. Always
// direct, whatever proxy the application has set.
QCoro::Task<std::optional<int>> tcpLatency(QString host, int port);

}  // namespace tervane::app
