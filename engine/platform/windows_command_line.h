// Windows passes a program one UTF-16 command-line text; these are the quoting rules its C runtime
// (CommandLineToArgvW) reads back into the original arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tervane {

// One argument, quoted only when it needs to be.
std::wstring QuoteWindowsArgument(std::wstring_view argument);

// The program and its arguments as one command line, as CreateProcessW takes it.
std::wstring WindowsCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace tervane
