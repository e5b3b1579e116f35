// The program's arguments after its name, as UTF-8. Windows hands `main` its arguments in the ANSI
// code page, which cannot hold every path (a user folder named in Chinese is lost, "€" changes),
// so there they are read again from the UTF-16 command line. On Linux they are `argv` as is.
#pragma once

#include <string>
#include <vector>

namespace tervane {

std::vector<std::string> ProgramArguments(int argc, char** argv);

#ifdef _WIN32
// `argv` without its first element (the program), each converted from UTF-16 to UTF-8.
std::vector<std::string> ArgumentsFromWide(int argc, const wchar_t* const* argv);
#endif

}  // namespace tervane
