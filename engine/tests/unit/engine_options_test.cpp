#include <gtest/gtest.h>

#include "cmd/options.h"

namespace tervane {
namespace {

using Outcome = Options::Outcome;

TEST(EngineOptions, DashesAndValueForms) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string bootstrap;
  };
  const Case cases[] = {
      {{"--bootstrap", "/tmp/b.json"}, Outcome::kRun, "/tmp/b.json"},
      {{"-bootstrap=/tmp/b.json"}, Outcome::kRun, "/tmp/b.json"},
      {{"--bootstrap=/x=y"}, Outcome::kRun, "/x=y"},
      {{"-bootstrap", "-version"}, Outcome::kRun, "-version"},
      {{}, Outcome::kRun, ""},
      {{"--version"}, Outcome::kVersion, ""},
      {{"-version", "--bootstrap", "/nope"}, Outcome::kVersion, "/nope"},
      {{"-version=false"}, Outcome::kRun, ""},
      {{"--bootstrap", "/b", "positional", "--unknown"}, Outcome::kRun, "/b"},
      {{"--help"}, Outcome::kBadOption, ""},
      {{"--token=x"}, Outcome::kBadOption, ""},
      {{"--bootstrap"}, Outcome::kBadOption, ""},
      {{"-version=maybe"}, Outcome::kBadOption, ""},
      {{"---bootstrap=x"}, Outcome::kBadOption, ""},
  };
  for (const auto& c : cases) {
    const Options options = ParseOptions(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(options.outcome, c.outcome) << joined;
    if (c.outcome != Outcome::kBadOption) {
      EXPECT_EQ(options.bootstrap, c.bootstrap) << joined;
    }
  }
  EXPECT_NE(UsageText().find("-bootstrap"), std::string::npos);
  EXPECT_NE(UsageText().find("-version"), std::string::npos);
}

}  // namespace
}  // namespace tervane
