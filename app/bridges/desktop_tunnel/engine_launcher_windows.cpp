/*
 * Launches go through PowerShell unconditionally here; the folder's slashes become backslashes
 * before the file name is appended.
 */
#include <QDir>

#include "bridges/desktop_tunnel/engine_launcher.h"

namespace tervane::app {

std::shared_ptr<EngineLauncher> platformEngineLauncher() {
  return std::make_shared<PowerShellLauncher>();
}

QString engineExecutableIn(const QString& folder) {
  return QDir::toNativeSeparators(folder) + QStringLiteral("\\tervane-engine.exe");
}

}  // namespace tervane::app
