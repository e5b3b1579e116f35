// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "cmd/arguments.h"
#include "common/wide_text.h"

namespace tervane {

std::vector<std::string> ArgumentsFromWide(int argc, const wchar_t* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  return args;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Only when out of memory; the narrow arguments still serve a plain ASCII path.
    return argc <= 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args = ArgumentsFromWide(count, wide);
  LocalFree(wide);
  return args;
}

}  // namespace tervane
