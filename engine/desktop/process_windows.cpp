/*
 * Tells whether a process id still runs by opening that process and reading its exit code.
 */
#include <windows.h>

#include "desktop/process.h"

namespace tervane {

bool ParentAlive(std::int64_t pid) {
  // Without the upper bound, the cast to DWORD would wrap a larger value onto another process's
  // id.
  if (pid < 1 || pid > 0xFFFFFFFFLL) return false;
  constexpr DWORD kQueryLimitedInformation = 0x1000;
  HANDLE process = ::OpenProcess(kQueryLimitedInformation, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  DWORD code = 0;
  const bool alive = ::GetExitCodeProcess(process, &code) != 0 && code == 259;  // STILL_ACTIVE
  ::CloseHandle(process);
  return alive;
}

}  // namespace tervane
