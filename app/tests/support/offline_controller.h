// Controller options under which nothing leaves a test: no resolvers, the service on a closed
// loopback port, the system's language Chinese. Tests add their own probes and clients.
#pragma once

#include <QUrl>

#include "controller/accelerator_controller.h"

namespace tervane::app::testing {

inline ControllerOptions offlineControllerOptions() {
  ControllerOptions options;
  options.service.resolvers.clear();
  options.service.defaultOrigin = QUrl(QStringLiteral("https://127.0.0.1:9"));
  options.systemLocale = [] { return QStringLiteral("zh_CN"); };
  return options;
}

}  // namespace tervane::app::testing
