// The reader's own rules for scalars, beyond what the Clash tables exercise: how nulls, tags,
// quoting and block scalars come out "as text".
#include <gtest/gtest.h>

#include "core/failures.h"
#include "sources/clash/yaml_document.h"

namespace tervane::app::yaml {
namespace {

TEST(YamlDocument, ScalarsAsText) {
  const auto document = Document::read(
      "plain: 443\n"
      "empty:\n"
      "tilde: ~\n"
      "nulls: [null, Null, NULL, 'null', !!null x, !!str null]\n"
      "bools: [True, 'true', !!bool FALSE, !!str true, yes]\n"
      "quoted: \"a\\tb \\u00e9\"\n"
      "single: 'it''s'\n"
      "literal: |\n  line one\n  line two\n"
      "folded: >-\n  one\n  two\n"
      "tagged: !custom value\n"
      "nonspecific: ! true\n"
      "? [complex]\n: ignored\n");
  const auto root = document.root();
  ASSERT_TRUE(root.isMap());
  EXPECT_EQ(root["plain"].text(), "443");
  EXPECT_TRUE(root["empty"].isNullOrAbsent());
  EXPECT_TRUE(root["tilde"].isNullOrAbsent());
  EXPECT_TRUE(root["missing"].isNullOrAbsent());

  const auto nulls = root["nulls"];
  ASSERT_EQ(nulls.size(), 6);
  for (std::size_t i : {0, 1, 2, 4}) EXPECT_TRUE(nulls.item(i).isNullOrAbsent()) << i;
  EXPECT_EQ(nulls.item(3).text(), "null");
  EXPECT_EQ(nulls.item(5).text(), "null");

  const auto bools = root["bools"];
  const bool isTrue[] = {true, false, false, false, false};
  const char* texts[] = {"true", "true", "false", "true", "yes"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(bools.item(i).isTrue(), isTrue[i]) << i;
    EXPECT_EQ(bools.item(i).text(), texts[i]) << i;
  }

  EXPECT_EQ(root["quoted"].text(), "a\tb \xc3\xa9");
  EXPECT_EQ(root["single"].text(), "it's");
  EXPECT_EQ(root["literal"].text(), "line one\nline two\n");
  EXPECT_EQ(root["folded"].text(), "one two");
  EXPECT_EQ(root["tagged"].text(), "value");
  EXPECT_FALSE(root["nonspecific"].isTrue());
  EXPECT_EQ(root["plain"].size(), 0);
  EXPECT_TRUE(root["nulls"].text().empty());
}

TEST(YamlDocument, ErrorsNameTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"a: b\n  c: d: e\n", "YAML error at line 2, column "},
      {"a: *missing\n", "YAML error at line 1, column 4: alias refers to no anchor"},
      {"a: &x [*x]\n",
       "YAML error at line 1, column 8: alias refers to a node that is not finished"},
      {"a: \x01\n", "YAML error at byte 3: "},
      {"a: \xff\n", "YAML error at byte 3: "},
  };
  for (const auto& [text, start] : cases) {
    try {
      Document::read(text);
      ADD_FAILURE() << text;
    } catch (const FormatFailure& failure) {
      EXPECT_TRUE(failure.message().startsWith(QString::fromUtf8(start)))
          << failure.message().toStdString();
    }
  }
}

}  // namespace
}  // namespace tervane::app::yaml
