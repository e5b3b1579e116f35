// The undo log as kept on disk: its text form, what it refuses to read, and the replay of a dead
// engine's log.
#include "desktop/undo_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/network_linux_commands.h"
#include "desktop/network_windows_texts.h"
#include "unit/network_script.h"

namespace tervane {
namespace {

using testing::Line;
using testing::ScriptedRunner;

// Keeps the plan's step order, so a log lists undo commands in the order of the changes and
// ReplayUndoLog, which starts at the end, takes back the latest change first.
std::vector<Command> Downs(const AdapterPlan& plan) {
  std::vector<Command> downs;
  for (const auto& step : plan.steps) downs.push_back(step.Down);
  return downs;
}

TEST(UndoLog, EveryLogTheEngineWritesReadsBackExactly) {
  // A resolver file need not be UTF-8, nor end with a line feed.
  using namespace std::string_literals;
  // The s suffix takes the length from the literal, so the zero byte and the x after it stay in
  // the string; built from a plain literal, the string would stop before the zero byte. The lone
  // \xe9 followed by a line feed is what makes the text invalid UTF-8.
  const std::string original = "nameserver 10.0.0.1\n# caf\xe9\n\0x"s;
  std::vector<Command> withFirewall = Downs(WindowsAdapterPlan());
  // This path brings spaces, backslashes, an apostrophe and non-ASCII letters into the log, all of
  // which must survive both the script's quoting and the log's.
  withFirewall.push_back(FirewallRuleStep("C:\\Program Files\\Tervane\\张伟's\\engine.exe").Down);
  const std::vector<std::vector<Command>> logs = {
      {},
      Downs(LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, original}, true)),
      Downs(LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, false, ""}, false)),
      Downs(LinuxAdapterPlan({DnsSetup::Kind::Resolved, true, ""}, true)),
      withFirewall,
  };
  for (const auto& log : logs) {
    const std::string text = EncodeUndoLog(log);
    const auto decoded = DecodeUndoLog(text);
    // Stops the test on a refusal, since the next line dereferences the result; the failure text
    // is only read when there is one.
    ASSERT_TRUE(decoded) << decoded.failure().text() << "\n" << text;
    EXPECT_EQ(*decoded, log) << text;
  }
}

TEST(UndoLog, AnythingElseIsRefused) {
  // Each text breaks the form in its own way. The version must be the number 1, not "1" or 2, and
  // unknown keys are refused in the log as well as in an entry. Of the inputs, "abc" has an odd
  // number of hex digits, "zz" has none and "AB" is upper case.
  const char* const cases[] = {
      "",
      "null",
      "[]",
      "{\"version\":1}",
      "{\"version\":2,\"undo\":[]}",
      "{\"version\":\"1\",\"undo\":[]}",
      "{\"version\":1,\"undo\":{}}",
      "{\"version\":1,\"undo\":[],\"more\":0}",
      "{\"version\":1,\"undo\":[null]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[]}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"\",\"args\":[],\"input\":\"\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[1],\"input\":\"\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":\"-4\",\"input\":\"\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[],\"input\":\"abc\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[],\"input\":\"zz\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[],\"input\":\"AB\"}]}",
      "{\"version\":1,\"undo\":[{\"name\":\"ip\",\"args\":[],\"input\":\"\",\"x\":1}]}",
      "{\"version\":1,\"undo\":[]",  // cut short
  };
  for (const char* text : cases) {
    const auto decoded = DecodeUndoLog(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.failure().text(), "网络更改记录格式无效") << text;
  }
}

TEST(UndoLog, ReplayRunsEachAcceptedCommandOnceFromLastToFirst) {
  const std::vector<Command> log = {Command{"a", {}, ""}, Command{"b", {}, ""},
                                    Command{"skipped", {}, ""}, Command{"c", {}, ""}};
  ScriptedRunner runner;
  // Commands without arguments give a line that is just their name. The first and the last command
  // to run both fail, which shows that a failure does not stop the replay.
  runner.fails = [](const std::string& line) { return line == "c" || line == "a"; };

  const Fault fault =
      ReplayUndoLog(log, runner.executor(), [](const Command& c) { return c.Name != "skipped"; });

  std::vector<std::string> ran;
  for (const auto& c : runner.ran) ran.push_back(Line(c));
  EXPECT_EQ(ran, (std::vector<std::string>{"c", "b", "a"}));
  ASSERT_TRUE(fault);
  // Failures are joined by a line feed in the order they happened, c before a; b succeeded and
  // adds nothing.
  EXPECT_EQ(fault->text(), "c: exit status 1: failed \na: exit status 1: failed ");
}

// Only the engine's own undo commands may run from a log, whatever the log says.
TEST(UndoLog, OnlyTheEnginesOwnUndoCommandsAreReplayable) {
  const DnsSetup file{DnsSetup::Kind::ResolverFile, true, "nameserver 10.0.0.1\n"};
  // The three plans cover both values of the second flag and both kinds of resolver undo, for a
  // file that existed and one that did not.
  for (const auto& plan : {LinuxAdapterPlan(file, true), LinuxAdapterPlan(file, false),
                           LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, false, ""}, true)}) {
    for (const auto& step : plan.steps) {
      EXPECT_TRUE(IsLinuxUndo(step.Down)) << Line(step.Down);
      // The resolver file's change is a rewrite like its undo; what tells them apart is the
      // file's content (below).
      if (step.Up.Name != "tee") {
        EXPECT_FALSE(IsLinuxUndo(step.Up)) << Line(step.Up);
      }
    }
  }
  for (const auto& c : LinuxAdapterPlan(file, true).cleanup) EXPECT_TRUE(IsLinuxUndo(c)) << Line(c);
  // Near misses on the accepted commands: a familiar tool with another target, an extra flag, an
  // input where none belongs, or the tool named by its full path. A match on the name alone would
  // let them through.
  const std::vector<Command> foreign = {
      Command{"tee", {"/etc/passwd"}, "x"},
      Command{"tee", {"-a", "/etc/resolv.conf"}, "x"},
      Command{"rm", {"-f", "/etc/resolv.conf"}, "x"},
      Command{"rm", {"-rf", "/"}, ""},
      Command{"ip", {"-4", "rule", "del", "pref", "100"}, ""},
      Command{"ip", {"link", "del", "eth0"}, ""},
      Command{"/usr/bin/ip",
              {"-4", "route", "del", "default", "dev", "TervaneTUN", "table", "29814"},
              ""},
  };
  for (const auto& c : foreign) EXPECT_FALSE(IsLinuxUndo(c)) << Line(c);

  for (const auto& step : WindowsAdapterPlan().steps) {
    EXPECT_TRUE(IsWindowsUndo(step.Down));
    EXPECT_FALSE(IsWindowsUndo(step.Up));
  }
  EXPECT_TRUE(IsWindowsUndo(FirewallRuleStep("C:\\engine.exe").Down));
  EXPECT_FALSE(IsWindowsUndo(FirewallRuleStep("C:\\engine.exe").Up));
  EXPECT_FALSE(IsWindowsUndo(PowerShellRun("Remove-Item -Recurse C:\\")));
  // Coming from the engine's own plan is not enough: a settings command is no undo and is refused
  // too.
  EXPECT_FALSE(IsWindowsUndo(WindowsAdapterPlan().settings[0]));
}

// The resolver file is put back only while it holds exactly what the engine wrote.
TEST(UndoLog, TheResolverFileIsPutBackOnlyWhileItIsStillOurs) {
  const std::string original = "nameserver 10.0.0.1\nsearch lan\n";
  // A copy, not a reference: the plan is a temporary and its steps are gone after this statement.
  const Step existed =
      LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, original}, true).steps[0];
  const Step missing = LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, false, ""}, true).steps[0];
  // The cases below depend on these two forms: tee writes the earlier content back, rm removes a
  // file that was not there before.
  ASSERT_EQ(existed.Down.Name, "tee");
  ASSERT_EQ(missing.Down.Name, "rm");

  struct Case {
    const char* label;
    std::string current;
    const Command& down;
    bool putBack;
  };
  const Case cases[] = {
      {"as written", existed.Up.Input, existed.Down, true},
      {"as written, file was missing", missing.Up.Input, missing.Down, true},
      {"already put back", original, existed.Down, false},
      {"rewritten since", "nameserver 192.168.1.1\n", existed.Down, false},
      {"ours, edited", existed.Up.Input + "nameserver 8.8.8.8\n", existed.Down, false},
      {"ours for another original", missing.Up.Input, existed.Down, false},
      {"empty", "", missing.Down, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolverStillOurs(c.current, c.down), c.putBack) << c.label;
  }
  // The content matches here, yet the answer is still no, because the command given is the change
  // and not its undo.
  EXPECT_FALSE(ResolverStillOurs(existed.Up.Input, existed.Up));
}

// After a reboot the log is gone with the rules; a resolver file of ours still says what to put
// back.
TEST(UndoLog, AResolverFileOfOursWithoutALogIsPutBackFromItsKeptLines) {
  // No final line feed, so the restored input shows whether one was added on the way.
  const std::string original = "nameserver 10.0.0.1\nsearch lan";
  const std::string ours = ResolverFileContent(original);
  EXPECT_EQ(LeftoverResolverRestore(ours), (Command{"tee", {"/etc/resolv.conf"}, original}));
  // An empty original comes back as a tee with empty input, not as an rm and not as nothing to do.
  EXPECT_EQ(LeftoverResolverRestore(ResolverFileContent("")),
            (Command{"tee", {"/etc/resolv.conf"}, ""}));
  // No command comes back for a file that was never ours, an empty one, or ours with a line
  // appended, so later edits by others are not overwritten.
  for (const std::string& other : {original, std::string(), ours + "nameserver 8.8.8.8\n"}) {
    EXPECT_EQ(LeftoverResolverRestore(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace tervane
