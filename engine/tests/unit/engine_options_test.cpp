/*
 * Runs argument lists through ParseOptions and checks the outcome and the bootstrap path it
 * yields. One table covers the ways to spell an option. On Windows a second test begins a step
 * earlier: ArgumentsFromWide turns UTF-16 arguments into UTF-8, and PathFromUtf8 must give the
 * same wide path back at the end.
 */
#include <gtest/gtest.h>

#include "cmd/arguments.h"
#include "cmd/options.h"
#include "common/path_text.h"
#include "folder_names.h"

namespace tervane {
namespace {

using Outcome = Options::Outcome;

TEST(EngineOptions, DashesAndValueForms) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string bootstrap;
  };
  // One or two dashes work, three do not. The value starts after the first "=", so
  // "--bootstrap=/x=y" gives "/x=y", and a separate value is taken as it stands, even "-version".
  // Parsing ends at the first positional argument, which is why "--unknown" behind it is no error.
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

#ifdef _WIN32
// What the program reads from its UTF-16 command line reaches the bootstrap path unchanged.
TEST(EngineOptions, WideArgumentsKeepEveryLetter) {
  const wchar_t* path =
      L"C:\\Users\\\u5f20\u4f1f\\AppData\\Local\\Temp\\Ren\u20ac \u0152uvre\\b.json";
  const wchar_t* argv[] = {L"tervane-engine.exe", L"--bootstrap", path};
  const auto args = ArgumentsFromWide(3, argv);
  // The program name is dropped, so three wide arguments give two.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], testing::Utf8(u8"C:\\Users\\张伟\\AppData\\Local\\Temp\\Ren€ Œuvre\\b.json"));
  const Options options = ParseOptions(args);
  EXPECT_EQ(PathFromUtf8(options.bootstrap).native(), path);
}
#endif

}  // namespace
}  // namespace tervane
