// Execute's failure texts for each way a run can fail, with real programs. How programs are run
// (output order, input, the time limit) is RunToEnd's and tested with it.
#include "desktop/execute.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)

namespace tervane {
namespace {

using namespace std::chrono_literals;

Command Shell(std::string script, std::string input = "") {
  return Command{"sh", {"-c", std::move(script)}, std::move(input)};
}

TEST(Execute, ReturnsTheOutputUntrimmed) {
  const auto output = Execute(Shell("echo ' one'; echo two >&2"));
  ASSERT_TRUE(output) << output.failure().text();
  EXPECT_EQ(*output, " one\ntwo\n");
}

TEST(Execute, FailureTexts) {
  struct Case {
    Command command;
    std::chrono::milliseconds limit;
    std::string failure;
  };
  const Case cases[] = {
      {Shell("echo '  partial  '; echo oops >&2; exit 3"), 20s,
       "sh: exit status 3: partial  \noops"},
      {Shell("kill -TERM $$"), 20s, "sh: signal: Terminated: "},
      {Command{"tervane-no-such-program", {}, ""}, 20s,
       "tervane-no-such-program: start: No such file or directory: "},
      {Command{"sh", {"-c", "exit 1", "x"}, "ignored"}, 20s, "sh: exit status 1: "},
      {Shell("echo started; sleep 30"), 300ms, "sh: killed at the time limit of 300ms: started"},
  };
  for (const auto& [command, limit, failure] : cases) {
    const auto result = Execute(command, limit);
    ASSERT_FALSE(result) << command.Args.back();
    EXPECT_EQ(result.failure().text(), failure);
  }
  EXPECT_EQ(TimeLimitFailure(20s), "killed at the time limit of 20s");
  EXPECT_EQ(TimeLimitFailure(1500ms), "killed at the time limit of 1500ms");
}

}  // namespace
}  // namespace tervane

#endif
