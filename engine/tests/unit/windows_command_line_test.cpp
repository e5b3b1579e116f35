// The quoting of Windows command lines: each argument as it is written into the line, and (on
// Windows) the line read back by the system's parser into the same arguments.
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <shellapi.h>
#endif

namespace tervane {
namespace {

struct QuoteCase {
  std::wstring argument;
  std::wstring quoted;
};

const QuoteCase kQuoteCases[] = {
    {L"stdin:", L"stdin:"},
    {L"", L"\"\""},
    {L"C:\\Program Files\\Tervane\\xray.exe", L"\"C:\\Program Files\\Tervane\\xray.exe\""},
    {L"tab\there", L"\"tab\there\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"\"", L"\"\\\"\""},
    {L"tail\\ dir\\", L"\"tail\\ dir\\\\\""},
    {L"x\\\\\"y", L"\"x\\\\\\\\\\\"y\""},
    {L"plain\\path\\", L"plain\\path\\"},
    {L"C:\\Users\\\u5f20\u4f1f\\Ren\u20ac", L"C:\\Users\\\u5f20\u4f1f\\Ren\u20ac"},
    {L"\u0152uvre dir\\", L"\"\u0152uvre dir\\\\\""},
};

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  for (const auto& [argument, quoted] : kQuoteCases) {
    EXPECT_EQ(QuoteWindowsArgument(argument), quoted);
  }
  EXPECT_EQ(WindowsCommandLine(L"C:\\T\\xray.exe", {L"run", L"-config", L"stdin:"}),
            L"C:\\T\\xray.exe run -config stdin:");
}

#ifdef _WIN32
TEST(WindowsCommandLine, TheSystemParserGivesTheArgumentsBack) {
  std::vector<std::wstring> arguments;
  for (const auto& c : kQuoteCases) arguments.push_back(c.argument);
  const std::wstring line = WindowsCommandLine(L"C:\\Program Files\\T\\xray.exe", arguments);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::wstring> back(parsed + 1, parsed + count);
  const std::wstring program = parsed[0];
  LocalFree(parsed);
  EXPECT_EQ(program, L"C:\\Program Files\\T\\xray.exe");
  EXPECT_EQ(back, arguments);
}
#endif

}  // namespace
}  // namespace tervane
