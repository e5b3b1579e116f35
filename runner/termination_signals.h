// Requests to end the program from outside the window: on Linux the termination signals (the
// desktop session ending, `kill`, Ctrl+C in a terminal). They take the same quit path as the
// menu's quit item, so a connected tunnel is closed first. On Windows the session's end arrives
// through the toolkit instead.
#pragma once

#include <QObject>
#include <functional>

namespace tervane::runner {

// Calls `onRequest` on the event loop's thread for each SIGTERM, SIGINT or SIGHUP that arrives
// while `owner` lives.
void watchTerminationSignals(QObject* owner, std::function<void()> onRequest);

}  // namespace tervane::runner
