// The test program's own process id, as the engine's liveness checks take it.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tervane {

inline std::int64_t OwnPid() {
#ifdef _WIN32
  return static_cast<std::int64_t>(::GetCurrentProcessId());
#else
  return ::getpid();
#endif
}

}  // namespace tervane
