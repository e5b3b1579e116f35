// Where the main window opens: its logical origin and size scaled to a monitor's DPI. Pure and
// platform-neutral.
#pragma once

namespace tervane::runner {

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The window in logical pixels (96 DPI).
inline constexpr WindowPlacement kLogicalWindowPlacement{10, 10, 430, 890};

// `logical` scaled by dpi / 96, truncated to whole physical pixels.
WindowPlacement scalePlacement(const WindowPlacement& logical, unsigned dpi);

// The main window's physical placement on a monitor of the given DPI.
WindowPlacement mainWindowPlacement(unsigned dpi);

}  // namespace tervane::runner
