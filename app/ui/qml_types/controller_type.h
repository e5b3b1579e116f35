// The controller as the QML singleton `Controller`: the one the host installed, never owned or
// deleted by the QML engine.
#pragma once

#include <QtQml/qqml.h>

#include "controller/accelerator_controller.h"

class QQmlEngine;
class QJSEngine;

namespace tervane::app {

struct ControllerType {
  Q_GADGET
  QML_FOREIGN(tervane::app::AcceleratorController)
  QML_NAMED_ELEMENT(Controller)
  QML_SINGLETON

 public:
  static AcceleratorController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

}  // namespace tervane::app
