// dwmapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on

#include "desktop_windows.h"

namespace tervane::runner {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack it.
constexpr DWORD kUseImmersiveDarkMode = 20;

}  // namespace

std::optional<std::uint32_t> readAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The type flag makes the call fail for anything but a REG_DWORD, so text or binary data gives
  // nothing, just like a missing value.
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Nothing stays nothing, which keeps an unknown preference apart from a light one. Any nonzero
// value counts as light.
std::optional<bool> wantsDarkTitleBar(std::optional<std::uint32_t> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

bool applyTitleBarTheme(void* hwnd) {
  const std::optional<bool> dark = wantsDarkTitleBar(readAppsUseLightTheme());
  // Without a readable preference the window keeps its current attribute.
  if (!dark) return false;
  // The attribute is a four-byte BOOL, so a C++ bool cannot be passed by address.
  const BOOL enabled = *dark ? TRUE : FALSE;
  return SUCCEEDED(::DwmSetWindowAttribute(static_cast<HWND>(hwnd), kUseImmersiveDarkMode, &enabled,
                                           sizeof(enabled)));
}

}  // namespace tervane::runner
