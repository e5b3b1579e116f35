// Windows passes a program one command-line text; these are the quoting rules its C runtime
// (CommandLineToArgvW) reads back into the original arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tervane {

// One argument, quoted only when it needs to be.
std::string quoteWindowsArgument(std::string_view argument);

// The program and its arguments as one command line.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace tervane
