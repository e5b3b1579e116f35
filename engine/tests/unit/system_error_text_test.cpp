// The system's error texts as failures show them.
#include "platform/system_error_text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace tervane {
namespace {

#ifdef _WIN32
TEST(SystemErrorText, TheSystemsWordsWithoutTrailingStopOrLineBreak) {
  for (const unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    const std::string text = SystemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, "error " + std::to_string(code));
    EXPECT_EQ(std::string(".\r\n ").find(text.back()), std::string::npos) << text;
  }
  // A code with the customer bit set has no system text.
  EXPECT_EQ(SystemErrorText(0x20001234UL), "error 536875572");
}
#else
TEST(SystemErrorText, StrerrorWords) {
  const std::pair<int, std::string> cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {9999, "Unknown error 9999"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(SystemErrorText(code), text);
}
#endif

}  // namespace
}  // namespace tervane
