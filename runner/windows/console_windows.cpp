#include <io.h>
#include <windows.h>

#include <cstdio>

#include "desktop_windows.h"

namespace tervane::runner {

void reopenStandardStreams() {
  FILE* reopened = nullptr;
  if (::freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) {
    ::_dup2(::_fileno(stdout), 1);
  }
  if (::freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) {
    ::_dup2(::_fileno(stdout), 2);
  }
}

bool attachParentConsole() {
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) return true;
  // Started from the Start menu: a console only helps someone debugging.
  if (!::IsDebuggerPresent() || !::AllocConsole()) return false;
  reopenStandardStreams();
  return true;
}

}  // namespace tervane::runner
