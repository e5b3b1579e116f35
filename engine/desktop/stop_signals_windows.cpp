#include <windows.h>

#include <atomic>
#include <mutex>

#include "desktop/stop_signals.h"

namespace tervane {
namespace {

// The console control handler is process-wide, so the live subscription is too.
std::mutex gMutex;
std::function<void()> gOnStop;
HANDLE gReleased = nullptr;  // set once the subscription is released, i.e. shutdown is done

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::function<void()> onStop;
  HANDLE released = nullptr;
  {
    std::lock_guard lock(gMutex);
    onStop = gOnStop;
    released = gReleased;
  }
  if (!onStop) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      onStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns: hold it until the network is restored.
      onStop();
      if (released != nullptr) ::WaitForSingleObject(released, 30000);
      return TRUE;
    default:
      return FALSE;
  }
}

class WindowsStopSignals final : public StopSignals {
 public:
  explicit WindowsStopSignals(std::function<void()> onStop) {
    std::lock_guard lock(gMutex);
    gOnStop = std::move(onStop);
    gReleased = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  }

  ~WindowsStopSignals() override {
    std::lock_guard lock(gMutex);
    gOnStop = nullptr;
    if (gReleased != nullptr) ::SetEvent(gReleased);
    // The event stays open: a handler thread may still be waiting on it while the process ends.
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  }
};

}  // namespace

std::unique_ptr<StopSignals> StopSignals::Install(std::function<void()> onStop) {
  return std::make_unique<WindowsStopSignals>(std::move(onStop));
}

}  // namespace tervane
