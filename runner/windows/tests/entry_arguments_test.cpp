/*
 * Runs a table of whole command lines through entryArguments and compares the UTF-8 strings it
 * returns, with the program name dropped. The rows cover quoting, empty arguments, backslashes and
 * text outside ASCII.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_windows.h"

namespace tervane::runner {
namespace {

TEST(EntryArguments, SplitsTheCommandLineAfterTheProgramAsUtf8) {
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::string> expected;
  };
  // 泰梵 in UTF-16, and an unpaired high surrogate.
  const std::wstring chinese = L"prog.exe \x6CF0\x68B5";
  // An argument that has no valid UTF-8 form comes back empty but keeps its place.
  const std::wstring lone = std::wstring(L"prog.exe a ") + wchar_t{0xD800} + L" b";
  // Rows hold bare pointers, so chinese and lone must outlive the loop.
  const Case cases[] = {
      {L"prog.exe", {}},
      {L"\"C:\\Program Files\\Tervane\\prog.exe\" x", {"x"}},
      {L"prog.exe a \"b c\" d", {"a", "b c", "d"}},
      {L"prog.exe \"\" x", {"", "x"}},
      // Backslashes are literal unless a quote follows them.
      {L"prog.exe a\\\\b", {"a\\\\b"}},
      {L"prog.exe \"a\\\"b\"", {"a\"b"}},
      {L"prog.exe a\\\\\"b c\"", {"a\\b c"}},
      {chinese.c_str(), {"\xE6\xB3\xB0\xE6\xA2\xB5"}},
      {lone.c_str(), {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entryArguments(c.commandLine), c.expected) << testing::PrintToString(c.commandLine);
  }
}

}  // namespace
}  // namespace tervane::runner
