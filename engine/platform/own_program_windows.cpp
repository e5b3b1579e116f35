#include <windows.h>

#include <string>

#include "platform/own_program.h"
#include "platform/system_error_text.h"

namespace tervane {

Result<std::filesystem::path> OwnProgramPath() {
  // GetModuleFileNameW cuts the path to the buffer without saying how long it is: grow until it
  // fits (paths may exceed MAX_PATH).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Failure("读取引擎程序路径: " + SystemErrorText(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tervane
