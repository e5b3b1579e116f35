// How the frame and its pages run a controller operation started by a tap: detached, with a
// failure shown in the controller's error banner rather than passed to the caller.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace tervane::app {

class AcceleratorController;

// Never fails; `controller` must outlive the action (it lives as long as the app).
void runPageAction(AcceleratorController& controller, std::function<QCoro::Task<void>()> action);

}  // namespace tervane::app
