// Programs run to their end with real processes: the merged output order, standard input, how a
// run ended, and the time limit.
#include "platform/run_to_end.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "process_gone.h"

namespace tervane {
namespace {

using test_support::ProcessGone;

using namespace std::chrono_literals;

ProgramCall Shell(std::string script, std::string input = "") {
  return ProgramCall{"sh", {"-c", std::move(script)}, std::move(input)};
}

TEST(RunToEnd, HowTheRunEnded) {
  struct Case {
    std::string script;
    std::string output;  // standard output and error as written, untrimmed
    int exitStatus;
    int signal;
    std::string endText;
  };
  const Case cases[] = {
      {"echo ' one'; echo two >&2; echo three; echo four >&2", " one\ntwo\nthree\nfour\n", 0, 0,
       "exit status 0"},
      {"printf a; printf b >&2; printf c; exit 3", "abc", 3, 0, "exit status 3"},
      {"echo before; kill -TERM $$", "before\n", 0, 15, "signal: Terminated"},
  };
  for (const auto& c : cases) {
    const auto run = RunToEnd(Shell(c.script), 20s);
    ASSERT_TRUE(run) << run.failure().text();
    EXPECT_EQ(run->output, c.output) << c.script;
    EXPECT_EQ(run->exitStatus, c.exitStatus) << c.script;
    EXPECT_EQ(run->signal, c.signal) << c.script;
    EXPECT_EQ(EndText(*run), c.endText);
    EXPECT_EQ(run->Succeeded(), c.exitStatus == 0 && c.signal == 0) << c.script;
    EXPECT_FALSE(run->timedOut);
  }
}

TEST(RunToEnd, FeedsStandardInput) {
  // Larger than any pipe buffer in both directions, so writing and reading must interleave.
  std::string input;
  for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  const auto echoed = RunToEnd(ProgramCall{"cat", {}, input}, 20s);
  ASSERT_TRUE(echoed) << echoed.failure().text();
  EXPECT_TRUE(echoed->output == input)
      << echoed->output.size() << " bytes back of " << input.size();

  // No input means an empty standard input, never the engine's own.
  const auto empty = RunToEnd(ProgramCall{"cat", {}, ""}, 20s);
  ASSERT_TRUE(empty) << empty.failure().text();
  EXPECT_EQ(empty->output, "");
  EXPECT_FALSE(empty->timedOut);

  // A program that ignores its input does not upset the engine.
  const auto ignored = RunToEnd(Shell("exit 0", input), 20s);
  ASSERT_TRUE(ignored) << ignored.failure().text();
  EXPECT_TRUE(ignored->Succeeded());
}

TEST(RunToEnd, KillsAtTheTimeLimitWithEverythingItStarted) {
  const auto run = RunToEnd(Shell("sleep 30 & echo $!; sleep 30"), 300ms);
  ASSERT_TRUE(run) << run.failure().text();
  EXPECT_TRUE(run->timedOut);
  EXPECT_FALSE(run->Succeeded());
  const pid_t background = std::stoi(run->output);
  for (int i = 0; i < 1000 && !ProcessGone(background); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ProcessGone(background)) << "the background sleep outlived the time limit";
  if (!ProcessGone(background)) ::kill(background, SIGKILL);
}

TEST(RunToEnd, DoesNotWaitForBackgroundChildrenHoldingTheOutput) {
  const auto run = RunToEnd(Shell("sleep 30 & echo done"), 20s);
  ASSERT_TRUE(run) << run.failure().text();
  EXPECT_FALSE(run->timedOut);
  EXPECT_EQ(run->output, "done\n");
}

TEST(RunToEnd, OnlyTheStandardDescriptorsReachTheProgram) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 3);
  const auto run = RunToEnd(
      Shell("[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo open || echo closed"), 20s);
  ::close(leaked);
  ASSERT_TRUE(run) << run.failure().text();
  EXPECT_EQ(run->output, "closed\n");
}

TEST(RunToEnd, AProgramThatCannotStartIsAFailure) {
  const auto missing = RunToEnd(ProgramCall{"tervane-no-such-program", {}, ""}, 20s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().text(), "No such file or directory");
}

}  // namespace
}  // namespace tervane

#endif
