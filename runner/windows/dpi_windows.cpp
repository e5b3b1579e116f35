#include <windows.h>

#include "desktop_windows.h"

namespace tervane::runner {

void enableNonClientDpiScaling(void* hwnd) {
  HMODULE user32 = ::GetModuleHandleW(L"User32.dll");
  if (user32 == nullptr) return;
  // Through a generic function type: casting FARPROC straight to the real signature warns.
  using Generic = void (*)();
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<Generic>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(static_cast<HWND>(hwnd));
}

}  // namespace tervane::runner
