/*
 * Starts a controller operation as a detached coroutine and passes an exception, whether thrown by
 * the call itself or by the awaited task, to the controller's `fail`.
 */
#include "ui/view_models/page_action.h"

#include <exception>
#include <utility>

#include "controller/accelerator_controller.h"

namespace tervane::app {

void runPageAction(AcceleratorController& controller, std::function<QCoro::Task<void>()> action) {
  // Parameters, not captures, because they live on in the coroutine frame.
  [](AcceleratorController* target, std::function<QCoro::Task<void>()> run) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      auto running = run();
      co_await std::move(running);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) target->fail(failure);
  }(&controller, std::move(action));
}

}  // namespace tervane::app
