// Execute with real programs: merged output order, standard input, failures and the time limit.
#include "desktop/execute.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)

namespace tervane {
namespace {

using namespace std::chrono_literals;

Command Shell(std::string script, std::string input = "") {
  return Command{"sh", {"-c", std::move(script)}, std::move(input)};
}

TEST(Execute, MergesOutputAndErrorInTheOrderWrittenUntrimmed) {
  const auto output = Execute(Shell("echo ' one'; echo two >&2; echo three; echo four >&2"));
  ASSERT_TRUE(output) << output.failure().text();
  EXPECT_EQ(*output, " one\ntwo\nthree\nfour\n");
}

TEST(Execute, FeedsStandardInput) {
  // Larger than any pipe buffer in both directions, so writing and reading must interleave.
  std::string input;
  for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  const auto echoed = Execute(Command{"cat", {}, input});
  ASSERT_TRUE(echoed) << echoed.failure().text().substr(0, 300);
  EXPECT_TRUE(*echoed == input) << echoed->size() << " bytes back of " << input.size();

  // No input means an empty standard input, never the engine's own.
  const auto empty = Execute(Command{"cat", {}, ""}, 5s);
  ASSERT_TRUE(empty) << empty.failure().text();
  EXPECT_EQ(*empty, "");

  // A program that ignores its input does not upset the engine.
  const auto ignored = Execute(Shell("exit 0", input));
  EXPECT_TRUE(ignored) << ignored.failure().text();
}

TEST(Execute, FailureTexts) {
  const std::pair<Command, std::string> cases[] = {
      {Shell("echo '  partial  '; echo oops >&2; exit 3"), "sh: exit status 3: partial  \noops"},
      {Shell("kill -TERM $$"), "sh: signal: Terminated: "},
      {Command{"tervane-no-such-program", {}, ""},
       "tervane-no-such-program: start: No such file or directory: "},
      {Command{"sh", {"-c", "exit 1", "x"}, "ignored"}, "sh: exit status 1: "},
  };
  for (const auto& [command, want] : cases) {
    const auto result = Execute(command);
    ASSERT_FALSE(result) << command.Args.back();
    EXPECT_EQ(result.failure().text(), want);
  }
}

TEST(Execute, KillsAtTheTimeLimitWithEverythingItStarted) {
  const auto started = std::chrono::steady_clock::now();
  const auto result = Execute(Shell("echo started; sleep 30 & sleep 30"), 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.failure().text(), "sh: killed at the time limit of 300ms: started");
  EXPECT_LT(took, 10s);
  EXPECT_EQ(TimeLimitFailure(20s), "killed at the time limit of 20s");
}

TEST(Execute, DoesNotWaitForBackgroundChildrenHoldingTheOutput) {
  const auto started = std::chrono::steady_clock::now();
  const auto result = Execute(Shell("sleep 30 & echo done"), 20s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result) << result.failure().text();
  EXPECT_EQ(*result, "done\n");
  EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace tervane

#endif
