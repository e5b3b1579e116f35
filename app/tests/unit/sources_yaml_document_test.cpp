// The reader's own rules for scalars, beyond what the Clash tables exercise: how nulls, tags,
// quoting and block scalars come out "as text".
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/failures.h"
#include "sources/clash/yaml_document.h"

namespace tervane::app::yaml {
namespace {

TEST(YamlDocument, ScalarsAsText) {
  // The last pair has a sequence as its key. Nothing below looks it up; it is here so that reading
  // accepts such a key without losing the entries around it.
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
  // Item 4 is null by its tag although its content is x. Items 3 and 5 stay text, one because of
  // its quotes, the other because of !!str.
  for (std::size_t i : {0, 1, 2, 4}) EXPECT_TRUE(nulls.item(i).isNullOrAbsent()) << i;
  EXPECT_EQ(nulls.item(3).text(), "null");
  EXPECT_EQ(nulls.item(5).text(), "null");

  const auto bools = root["bools"];
  // Just the plain True is a true value. Quotes and !!str make strings of items 1 and 3, item 2 is
  // a boolean but false, and yes is an ordinary word here. The texts show that booleans come out
  // in lower case: True as "true", FALSE as "false".
  const bool isTrue[] = {true, false, false, false, false};
  const char* texts[] = {"true", "true", "false", "true", "yes"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(bools.item(i).isTrue(), isTrue[i]) << i;
    EXPECT_EQ(bools.item(i).text(), texts[i]) << i;
  }

  // The two bytes c3 a9 are the UTF-8 form of the escaped U+00E9, so escapes are decoded and the
  // text is UTF-8.
  EXPECT_EQ(root["quoted"].text(), "a\tb \xc3\xa9");
  EXPECT_EQ(root["single"].text(), "it's");
  // A literal block keeps its line breaks, the last one included; the folded block below joins its
  // lines with a space, and its minus sign drops the final break.
  EXPECT_EQ(root["literal"].text(), "line one\nline two\n");
  EXPECT_EQ(root["folded"].text(), "one two");
  EXPECT_EQ(root["tagged"].text(), "value");
  // The lone ! turns a plain true into a string, so it no longer counts as a boolean.
  EXPECT_FALSE(root["nonspecific"].isTrue());
  // Asking a node for what its kind lacks gives an empty answer and no exception: a scalar has
  // size 0, a sequence has empty text.
  EXPECT_EQ(root["plain"].size(), 0);
  EXPECT_TRUE(root["nulls"].text().empty());
}

// The keys of a map with their values as text, in order (values that are not scalars as "?").
std::vector<std::pair<std::string, std::string>> entriesOf(std::string_view text,
                                                           std::string_view key) {
  const auto document = Document::read(text);
  const auto map = document.root()[key];
  std::vector<std::pair<std::string, std::string>> entries;
  // Keys are looked up from this fixed list, so the result has the list's order, not the
  // document's, and a key outside it would go unnoticed. "<<" is included to show a merge key that
  // was left in place.
  for (const char* name : {"a", "b", "c", "d", "<<"}) {
    const auto value = map[name];
    if (value.isNullOrAbsent()) continue;
    entries.emplace_back(name, value.isScalar() ? std::string(value.text()) : "?");
  }
  return entries;
}

TEST(YamlDocument, MergeKeysAddTheEntriesTheMapLacks) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Put in front of each case's text, so that the anchors are defined before the aliases that use
  // them.
  const std::string bases =
      "one: &one {a: 1, b: 1}\n"
      "two: &two {b: 2, c: 2}\n"
      "nested: &nested {<<: *two, d: 3}\n";
  const struct {
    const char* name;
    std::string text;
    Entries want;
  } cases[] = {
      {"one alias", "m: {<<: *one}\n", {{"a", "1"}, {"b", "1"}}},
      {"explicit keys win, before or after the merge",
       "m: {a: x, <<: *one, b: y}\n",
       {{"a", "x"}, {"b", "y"}}},
      {"a list: earlier maps win", "m: {<<: [*two, *one]}\n", {{"a", "1"}, {"b", "2"}, {"c", "2"}}},
      {"an inline map", "m: {<<: {c: 9}, a: 0}\n", {{"a", "0"}, {"c", "9"}}},
      {"a merged map that merges itself",
       "m: {<<: *nested, c: 4}\n",
       {{"b", "2"}, {"c", "4"}, {"d", "3"}}},
      {"block style", "m:\n  <<: *one\n  a: 5\n", {{"a", "5"}, {"b", "1"}}},
      {"a tagged merge key", "m: {!!merge <<: *one}\n", {{"a", "1"}, {"b", "1"}}},
      {"a quoted \"<<\" is an ordinary key", "m: {'<<': *one}\n", {{"<<", "?"}}},
  };
  // In the list case, two comes first and gives b=2 and c=2; one then adds a=1, but its b=1 is
  // dropped because b is already there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entriesOf(bases + c.text, "m"), c.want);
  }
  // The merged maps themselves are left as they were.
  EXPECT_EQ(entriesOf(bases + "m: {<<: *one, a: 2}\n", "one"), (Entries{{"a", "1"}, {"b", "1"}}));
}

TEST(YamlDocument, MergeKeysStayWithinTheLimits) {
  // One map of 2,000 keys merged into 2,100 maps: 4,200,000 entries to copy.
  std::string text = "base: &base {";
  // The keys run from k0 to k1999. The whole text stays near 52 kB, so a limit on the size of the
  // input alone would not stop it; the expanded entries have to be counted.
  for (int i = 0; i < 2'000; ++i) text += (i ? ", k" : "k") + std::to_string(i) + ": v";
  text += "}\nall:\n";
  for (int i = 0; i < 2'100; ++i) text += "  - {<<: *base}\n";
  const std::pair<std::string, const char*> cases[] = {
      {"m: {<<: 1}\n", "a merge key (<<) needs a mapping or a list of mappings"},
      {"m: {<<: [{a: 1}, x]}\n", "a merge key (<<) needs a mapping or a list of mappings"},
      {"m: {<<: }\n", "a merge key (<<) needs a mapping or a list of mappings"},
      {text, "document too large once its merge keys are expanded"},
  };
  for (const auto& [yaml, fragment] : cases) {
    try {
      Document::read(yaml);
      // Reached when read() returns without throwing. The cut to 40 characters keeps the large
      // document out of the report.
      ADD_FAILURE() << yaml.substr(0, 40);
    } catch (const FormatFailure& failure) {
      EXPECT_TRUE(failure.message().contains(QString::fromUtf8(fragment)))
          << failure.message().toStdString();
    }
  }
}

TEST(YamlDocument, ErrorsNameTheirPlace) {
  // Lines and columns count from 1, bytes from 0: in "a: *missing" the alias is the fourth
  // character, hence column 4, while the bad byte after "a: " is byte 3. The first case leaves the
  // column number open. Input that fails as raw characters, a control character or a byte that
  // UTF-8 never uses, is placed by byte instead of by line.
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
