// The operating system's name in update checks, defined in update_platform_{linux,windows}.cpp.
#pragma once

#include <QString>

namespace tervane::app {

// "windows" or "linux"; the service offers builds per platform.
QString updatePlatformName();

}  // namespace tervane::app
