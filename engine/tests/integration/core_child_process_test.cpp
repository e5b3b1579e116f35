// Child processes bound to the engine: input delivered, output collected, ended on request, and
// gone when the engine is gone, even when the engine never gets to clean up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/child_process.h"
#include "process_gone.h"

namespace tervane {
namespace {

using test_support::ProcessGone;

using namespace std::chrono_literals;

bool WaitGone(pid_t pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

pid_t ReadPid(const std::filesystem::path& file) {
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(ChildProcess, FeedsInputAndCollectsBothOutputs) {
  std::string big(300 * 1024, 'x');  // larger than a pipe holds: written while the child reads
  auto child = SpawnChild("/bin/sh", {"-c", "wc -c; echo oops >&2"}, big);
  ASSERT_TRUE(child.ok()) << child.failure().text();
  while (!(*child)->ExitCode()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(*(*child)->ExitCode(), 0);
  EXPECT_EQ((*child)->Output(), "307200\noops\n");

  auto missing = SpawnChild("/nonexistent/core", {}, "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text(), "/nonexistent/core: No such file or directory");
}

// Waits until the child's output holds `text`; false if the child ends or a generous while passes
// first.
bool WaitForOutput(ChildProcess& child, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (child.Output().find(text) == std::string::npos) {
    if (child.ExitCode() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ChildProcess, EndTerminatesAndKillsAfterTheGrace) {
  struct Case {
    const char* script;  // prints "ready" once it is set up to receive SIGTERM its way
    std::chrono::milliseconds grace;
    int exitCode;
  };
  const Case cases[] = {
      {"echo ready; exec sleep 30", 2000ms, 128 + SIGTERM},
      {"trap '' TERM; echo ready; while :; do sleep 0.05; done", 200ms, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    auto child = SpawnChild("/bin/sh", {"-c", c.script}, "");
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(WaitForOutput(**child, "ready\n")) << c.script << ": " << (*child)->Output();
    EXPECT_FALSE((*child)->End(c.grace));
    EXPECT_EQ((*child)->ExitCode(), c.exitCode) << c.script;
  }
}

// Started from a short-lived thread (as a control request's worker might be), the child must keep
// running after that thread has ended.
TEST(ChildProcess, OutlivesTheThreadThatStartedIt) {
  std::unique_ptr<ChildProcess> child;
  std::thread([&] {
    auto spawned = SpawnChild("/bin/sleep", {"30"}, "");
    if (spawned.ok()) child = std::move(spawned).value();
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(child->ExitCode());
  child.reset();
}

// A run to the end, as for a version query: exit codes as ExitCode reports them, and the failures.
TEST(ChildProcess, RunChildReportsTheEnd) {
  struct Case {
    const char* script;
    int exitCode;
    const char* output;
  };
  const Case cases[] = {
      {"echo version; echo warning >&2", 0, "version\nwarning\n"},
      {"echo partial; exit 3", 3, "partial\n"},
      {"kill -TERM $$", 128 + SIGTERM, ""},
  };
  for (const auto& c : cases) {
    const auto run = RunChild("/bin/sh", {"-c", c.script}, 20s);
    ASSERT_TRUE(run.ok()) << run.failure().text();
    EXPECT_EQ(run->exitCode, c.exitCode) << c.script;
    EXPECT_EQ(run->output, c.output) << c.script;
  }
  const auto hung = RunChild("/bin/sh", {"-c", "sleep 30"}, 200ms);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.failure().text(), "/bin/sh 未在 200 毫秒内结束");
  const auto missing = RunChild("/nonexistent/core", {"-version"}, 20s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text(), "/nonexistent/core: No such file or directory");
}

// A helper program starts a child and dies without cleaning up, as an engine that is killed would.
TEST(ChildProcess, DiesWithTheEngine) {
  const auto pidFile =
      std::filesystem::temp_directory_path() / ("child-pid-" + std::to_string(::getpid()));
  std::filesystem::remove(pidFile);
  auto helper = RunChild(TERVANE_CHILD_VANISH_PATH, {pidFile.string()}, 20s);
  ASSERT_TRUE(helper.ok()) << helper.failure().text();
  EXPECT_EQ(helper->exitCode, 0) << helper->output;
  const pid_t grandchild = ReadPid(pidFile);
  std::filesystem::remove(pidFile);
  ASSERT_GT(grandchild, 0) << helper->output;
  EXPECT_TRUE(WaitGone(grandchild, 2000ms)) << "the core outlived its engine";
  if (!ProcessGone(grandchild)) ::kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace tervane
