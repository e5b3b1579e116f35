/*
 * Picks the launch strategy from the effective user id, and joins folder and engine name with a
 * forward slash.
 */
#include <unistd.h>

#include "bridges/desktop_tunnel/engine_launcher.h"

namespace tervane::app {

std::shared_ptr<EngineLauncher> platformEngineLauncher() {
  if (geteuid() == 0) return std::make_shared<DirectLauncher>();
  return std::make_shared<PkexecLauncher>();
}

QString engineExecutableIn(const QString& folder) {
  return folder + QStringLiteral("/tervane-engine");
}

}  // namespace tervane::app
