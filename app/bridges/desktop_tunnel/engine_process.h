// The engine process the app started, as the operating system sees it: whether it still runs,
// and whether the socket listening on its control port is its own, so that the token never goes
// to another program that took the port.
#pragma once

#include <QtGlobal>

namespace tervane::app {

enum class ListenerOwner {
  nobody,  // nothing listens there
  engine,  // every socket a loopback connection could reach belongs to the engine
  other,   // another program listens there, or the owner cannot be told
};

// False once the process has ended, even while its parent has not yet collected it.
bool engineProcessRunning(qint64 pid);

ListenerOwner loopbackListenerOwner(quint16 port, qint64 enginePid);

}  // namespace tervane::app
