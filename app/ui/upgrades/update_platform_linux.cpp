/*
 * Supplies the platform name for Linux builds of the app.
 */
#include "ui/upgrades/update_platform.h"

namespace tervane::app {

QString updatePlatformName() {
  return QStringLiteral("linux");
}

}  // namespace tervane::app
