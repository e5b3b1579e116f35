/*
 * Checks that JsonMessage cuts the bracketed exception id off the front of an nlohmann/json error
 * text.
 */
#include "common/json_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tervane {
namespace {

TEST(JsonMessage, DropsOnlyTheLeadingExceptionId) {
  // A bracket further on, or one that is never closed, leaves the text whole.
  const std::pair<std::string, std::string> cases[] = {
      {"[json.exception.parse_error.101] parse error at line 1, column 2: syntax error",
       "parse error at line 1, column 2: syntax error"},
      {"[json.exception.type_error.302] type must be string, but is number",
       "type must be string, but is number"},
      {"no id here [x] ", "no id here [x] "},
      {"[unclosed id", "[unclosed id"},
      {"", ""},
  };
  for (const auto& [what, message] : cases) EXPECT_EQ(JsonMessage(what), message);

  // A real exception ties the table to the library's own wording.
  try {
    const auto parsed = nlohmann::json::parse("{");
    ADD_FAILURE() << "parsed " << parsed.dump();
  } catch (const nlohmann::json::exception& error) {
    EXPECT_EQ(JsonMessage(error.what()).rfind("parse error", 0), 0u) << error.what();
  }
}

}  // namespace
}  // namespace tervane
