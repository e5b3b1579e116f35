/*
 * Keeps one process-wide set of pointers to the host's objects, replaced as a whole by
 * installUiContext and read through two accessors; nothing here deletes those objects.
 */
#include "ui/qml_types/ui_context.h"

#include <QtGlobal>

namespace tervane::app {
namespace {

UiContext& installed() {
  static UiContext context;
  return context;
}

}  // namespace

void installUiContext(const UiContext& context) {
  installed() = context;
}

const UiContext& uiContext() {
  return installed();
}

AcceleratorController& contextController() {
  // The result is a reference, so installation has to come before this call.
  AcceleratorController* controller = installed().controller;
  Q_ASSERT_X(controller, "contextController", "the scene needs an installed controller");
  return *controller;
}

}  // namespace tervane::app
