/*
 * Pins the exact texts that Quote, Join, Wrap and Format build.
 */
#include "common/failure.h"

#include <gtest/gtest.h>

namespace tervane {
namespace {

TEST(Failure, QuoteEscapesLikeAQuotedLiteral) {
  // Control bytes and the invalid UTF-8 byte 0xff turn into escapes, as does the invisible U+200B,
  // while printable Chinese stays readable.
  const std::pair<std::string, std::string> cases[] = {
      {"Rule", "\"Rule\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\t\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"节点", "\"节点\""},
      {"\xff", "\"\\xff\""},
      {"\xe2\x80\x8b", "\"\\u200b\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

TEST(Failure, JoinSkipsEmptyAndWrapPrefixes) {
  EXPECT_FALSE(Join({std::nullopt, std::nullopt}));
  // The empty entry in the middle must not leave a blank line.
  const auto joined = Join({Failure("a"), std::nullopt, Wrap("ctx", Failure("b"))});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->text(), "a\nctx: b");
  EXPECT_EQ(Format("节点 %s 协议 %q 不支持", {"n", "x"}), "节点 n 协议 \"x\" 不支持");
}

}  // namespace
}  // namespace tervane
