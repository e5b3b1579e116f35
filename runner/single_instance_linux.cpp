#include <QStandardPaths>

#include "single_instance.h"

namespace tervane::runner {

// The user's runtime folder ($XDG_RUNTIME_DIR): per user and session, private to the user, and
// emptied when the session ends.
InstancePlace instancePlace() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return {folder + QStringLiteral("/tervane.lock"), folder + QStringLiteral("/tervane.socket")};
}

}  // namespace tervane::runner
