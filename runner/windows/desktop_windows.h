// The runner's Windows desktop calls that need no UI toolkit: title-bar theme, console, entry
// arguments and non-client DPI scaling. Window handles travel as void* so that no Windows or Qt
// header leaks into callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervane::runner {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme" when it
// is a REG_DWORD; nothing when it is missing or of another type.
std::optional<std::uint32_t> readAppsUseLightTheme();

// Whether the title bar should be dark for a value of "AppsUseLightTheme" (dark exactly for 0);
// nothing when the value could not be read, so that the title bar is left as it is.
std::optional<bool> wantsDarkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

// Sets the window's immersive dark-mode title bar from the registry value, switching it back to
// light when the user chose light applications; changes nothing when the value cannot be read.
// True when the desktop window manager accepted a setting.
bool applyTitleBarTheme(void* hwnd);

// Attaches to the parent process's console; without one, and only under a debugger, opens a new
// console with standard output and error written to it. True when a console is attached, so that
// the caller re-synchronises its own streams.
bool attachParentConsole();

// Points the C runtime's standard output and error at the attached console (standard error
// follows standard output when it cannot be opened).
void reopenStandardStreams();

// The program's arguments from its UTF-16 command line, split the Windows way, without the
// program path, as UTF-8; an argument that is not valid UTF-16 becomes empty text.
std::vector<std::string> entryArguments(const wchar_t* commandLine);

// Lets Windows scale the window's caption and frame with the DPI where the system offers it
// (Windows 10 1607 and later); elsewhere nothing happens.
void enableNonClientDpiScaling(void* hwnd);

}  // namespace tervane::runner
