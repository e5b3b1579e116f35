#include "powershell/powershell_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace tervane {
namespace {

TEST(PowerShellText, QuotedValuesCannotEndTheLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {R"(C:\Program Files\Tervane\tervane-engine.exe)",
       R"('C:\Program Files\Tervane\tervane-engine.exe')"},
      {"O'Brien", "'O''Brien'"},
      {"''", "''''''"},
      // Typographic quotes count as apostrophes for PowerShell, at any place in the value.
      {"O\u2019Brien", "'O\u2019\u2019Brien'"},
      {"a\u2018b\u2019c\u201Ad\u201Be", "'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'"},
      {"\u2019", "'\u2019\u2019'"},
      {"'\u2019'", "'''\u2019\u2019'''"},
      // Double typographic quotes and other non-ASCII text pass unchanged.
      {"\u201C\u201D\u00E9", "'\u201C\u201D\u00E9'"},
      {"C:\\Users\\\u5F20\u4F1F\\\u20AC", "'C:\\Users\\\u5F20\u4F1F\\\u20AC'"},
      // Nothing is expanded inside single quotes.
      {"$env:TEMP\\$(rm x)\"`n\"", "'$env:TEMP\\$(rm x)\"`n\"'"},
      // A cut-off multi-byte sequence is copied as it is.
      {"x\xE2\x80", "'x\xE2\x80'"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(QuotePowerShell(value), want) << value;
}

}  // namespace
}  // namespace tervane
