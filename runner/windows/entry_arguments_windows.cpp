// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "desktop_windows.h"

namespace tervane::runner {

namespace {

// Strict conversion: an unpaired surrogate yields empty text rather than U+FFFD.
std::string utf8FromUtf16(const wchar_t* wide) {
  const int length = static_cast<int>(::wcslen(wide));
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0,
                                         nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, text.data(), size, nullptr,
                            nullptr) != size) {
    return {};
  }
  return text;
}

}  // namespace

std::vector<std::string> entryArguments(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(commandLine, &count);
  if (wide == nullptr) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromUtf16(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace tervane::runner
