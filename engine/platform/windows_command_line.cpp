#include "platform/windows_command_line.h"

namespace tervane {

std::wstring QuoteWindowsArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them; then each must be doubled.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // the closing quote must stay a quote
  quoted += L'"';
  return quoted;
}

std::wstring WindowsCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring line = QuoteWindowsArgument(program);
  for (const auto& argument : args) {
    line += L' ';
    line += QuoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace tervane
