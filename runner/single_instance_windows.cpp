#include <windows.h>

#include <QStandardPaths>

#include "single_instance.h"

namespace tervane::runner {

// Pipe names are machine-wide: the session's number and the user's name keep instances of
// different sessions and users apart; the lock lives in the user's own temporary folder.
InstancePlace instancePlace() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const QString id = QString::number(session) + u'-' + qEnvironmentVariable("USERNAME");
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  return {folder + QStringLiteral("/tervane-") + id + QStringLiteral(".lock"),
          QStringLiteral("tervane-") + id};
}

}  // namespace tervane::runner
