/*
 * Gives the QML engine the controller installed in the UI context, which must be there first.
 */
#include "ui/qml_types/controller_type.h"

#include <QJSEngine>

#include "ui/qml_types/ui_context.h"

namespace tervane::app {

AcceleratorController* ControllerType::create(QQmlEngine*, QJSEngine*) {
  AcceleratorController* controller = &contextController();
  // Otherwise the engine would own the singleton and delete the host's object.
  QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
  return controller;
}

}  // namespace tervane::app
