/*
 * Supplies the platform name for Windows builds of the app.
 */
#include "ui/upgrades/update_platform.h"

namespace tervane::app {

QString updatePlatformName() {
  return QStringLiteral("windows");
}

}  // namespace tervane::app
