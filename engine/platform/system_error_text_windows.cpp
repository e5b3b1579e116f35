/*
 * Turns a Windows error code into UTF-8 text through FormatMessageW, trimming the end of the
 * message before the conversion and falling back to the bare number.
 */
#include <windows.h>

#include "common/wide_text.h"
#include "platform/system_error_text.h"

namespace tervane {

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // Language 0: the thread's, then the user's, then the system's language.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view wide = length > 0 && text != nullptr ? std::wstring_view(text, length) : L"";
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.' ||
                           wide.back() == L' ' || wide.back() == L'\u3002')) {
    wide.remove_suffix(1);
  }
  std::string message = Narrow(wide);
  // FormatMessageW allocated the buffer, so LocalFree releases it; `wide` points into it, which is
  // why Narrow runs first.
  if (text != nullptr) LocalFree(text);
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace tervane
