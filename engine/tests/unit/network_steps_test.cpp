// The undo log: steps applied in order, restored from last to first, failures kept for a retry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/network.h"
#include "desktop/network_windows_texts.h"
#include "unit/network_script.h"

namespace tervane {
namespace {

using testing::ScriptedRunner;

// Parts are often passed with their quotes, because '::/1' with its opening quote does not match
// inside '8000::/1', while the bare prefix would.
bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Compared as a whole script, so a change to the prologue, the alias or the flags of the real
// removal command has to be made here too.
std::string RemoveRoute(std::string_view prefix) {
  return std::string(kPowerShellPrologue) +
         "Remove-NetRoute -InterfaceAlias 'TervaneTUN' -DestinationPrefix '" + std::string(prefix) +
         "' -Confirm:$false";
}

// The step that failed made no change, so its own removal is not run; only the two routes before
// it are taken back, the later one first.
TEST(NetworkSteps, FailingThirdRouteRemovesTheFirstTwoInReverse) {
  ScriptedRunner runner;
  runner.fails = [](const std::string& line) {
    return Contains(line, "New-NetRoute") && Contains(line, "'::/1'");
  };
  Network network(runner.executor());

  const Fault fault = network.Configure(WindowsAdapterPlan());

  ASSERT_TRUE(fault);
  EXPECT_TRUE(Contains(fault->text(), "powershell.exe: exit status 1: failed "));
  EXPECT_TRUE(Contains(fault->text(), "'::/1'"));
  // Failures are joined by line feeds, so a text without one holds the failed route alone.
  EXPECT_FALSE(Contains(fault->text(), "\n"));  // both removals succeeded
  const auto scripts = runner.scripts();
  ASSERT_EQ(scripts.size(), 9u);  // 4 settings, 3 routes, 2 removals
  // Indexes 0 to 6 are the four settings and three route attempts, which leaves 7 and 8 for the
  // removals.
  EXPECT_EQ(scripts[7], RemoveRoute("128.0.0.0/1"));
  EXPECT_EQ(scripts[8], RemoveRoute("0.0.0.0/1"));
  EXPECT_TRUE(network.undo().empty());
}

TEST(NetworkSteps, FailedUndoCommandsStayInLogOrderAndAreRetriedAlone) {
  ScriptedRunner runner;
  Network network(runner.executor());
  const auto steps = WindowsAdapterPlan().steps;
  // A Fault is empty on success, so ASSERT_FALSE here means that all steps were applied.
  ASSERT_FALSE(network.Steps(steps));
  ASSERT_EQ(network.undo().size(), 4u);

  // Clears only the runner's list of commands. The undo log lives in the network and still holds
  // four entries.
  runner.ran.clear();
  runner.fails = [](const std::string& line) {
    return Contains(line, "Remove-NetRoute") &&
           (Contains(line, "'0.0.0.0/1'") || Contains(line, "'::/1'"));
  };
  const Fault first = network.Restore();

  ASSERT_TRUE(first);
  // A failed removal does not stop the ones after it: '::/1' fails second, and both IPv4 removals
  // are still tried.
  EXPECT_EQ(runner.scripts(),
            (std::vector<std::string>{RemoveRoute("8000::/1"), RemoveRoute("::/1"),
                                      RemoveRoute("128.0.0.0/1"), RemoveRoute("0.0.0.0/1")}));
  // One line per failure, in the order they happened.
  const auto lineFeed = first->text().find('\n');
  ASSERT_NE(lineFeed, std::string::npos);
  EXPECT_TRUE(Contains(first->text().substr(0, lineFeed), "'::/1'"));
  EXPECT_TRUE(Contains(first->text().substr(lineFeed + 1), "'0.0.0.0/1'"));
  // The commands ran from last to first, yet the ones kept stand in the order they were applied.
  // Storing them in the order of failure would make the next Restore undo them the wrong way
  // round.
  EXPECT_EQ(network.undo(), (std::vector<Command>{steps[0].Down, steps[2].Down}));

  runner.ran.clear();
  runner.fails = [](const std::string& line) { return Contains(line, "'0.0.0.0/1'"); };
  const Fault second = network.Restore();

  ASSERT_TRUE(second);
  // Only the two kept commands run again, still last to first. Removals that succeeded are gone
  // from the log and are not repeated.
  EXPECT_EQ(runner.ran, (std::vector<Command>{steps[2].Down, steps[0].Down}));
  EXPECT_EQ(network.undo(), (std::vector<Command>{steps[0].Down}));

  runner.ran.clear();
  runner.fails = [](const std::string&) { return false; };
  EXPECT_FALSE(network.Restore());
  EXPECT_EQ(runner.ran, (std::vector<Command>{steps[0].Down}));
  EXPECT_TRUE(network.undo().empty());
}

// With up-b failing, the undo of the first step is tried at once and fails too. Both texts are
// returned, the cause first, and down-a stays in the log for a later Restore. There is no down-b,
// since its change was never made.
TEST(NetworkSteps, FailingUpJoinsTheRestoreFailuresAndKeepsThemForRetry) {
  const std::vector<Step> steps = {
      {Command{"up-a", {}, ""}, Command{"down-a", {}, ""}},
      {Command{"up-b", {}, ""}, Command{"down-b", {}, ""}},
  };
  ScriptedRunner runner;
  runner.fails = [](const std::string& line) { return line == "up-b" || line == "down-a"; };
  Network network(runner.executor());

  const Fault fault = network.Steps(steps);

  ASSERT_TRUE(fault);
  // Each line ends in a space because these commands have no arguments, so the script the runner
  // appends is empty.
  EXPECT_EQ(fault->text(), "up-b: exit status 1: failed \ndown-a: exit status 1: failed ");
  EXPECT_EQ(network.undo(), (std::vector<Command>{steps[0].Down}));
}

TEST(NetworkSteps, NothingToDoRunsNothing) {
  ScriptedRunner runner;
  Network network(runner.executor());
  // Restore has to be harmless on an empty log, both before any step and after an empty list of
  // steps.
  EXPECT_FALSE(network.Restore());
  EXPECT_FALSE(network.Steps({}));
  EXPECT_FALSE(network.Restore());
  EXPECT_TRUE(runner.ran.empty());
}

// The name must match exactly, including case and surrounding spaces. The length 12 covers ten
// letters, the zero byte and the x; without it the string would end at the zero byte and become
// the accepted name.
TEST(NetworkSteps, ApplyRefusesAnyOtherAdapterNameBeforeRunningAnything) {
  for (const std::string& name :
       std::vector<std::string>{"", "tervanetun", "TervaneTUN ", " TervaneTUN", "eth0",
                                std::string("TervaneTUN\0x", 12), "TervaneTUN'; Remove-Item"}) {
    ScriptedRunner runner;
    Network network(runner.executor());
    const Fault fault = network.Apply(name);
    ASSERT_TRUE(fault) << name;
    EXPECT_EQ(fault->text(), "TUN 名称无效");
    EXPECT_TRUE(runner.ran.empty()) << name;
    EXPECT_TRUE(network.undo().empty());
  }
}

// A failed cleanup is passed over, but a failed setting ends the work: set-3 and up never run.
// Nothing has entered the undo log by then, so no undo command runs and the fault carries the text
// of set-2 alone.
TEST(NetworkSteps, FailingAdapterSettingStopsBeforeAnyStepAndIsReturnedUnchanged) {
  AdapterPlan plan;
  plan.cleanup = {Command{"cleanup", {}, ""}};
  plan.settings = {Command{"set-1", {}, ""}, Command{"set-2", {}, ""}, Command{"set-3", {}, ""}};
  plan.steps = {{Command{"up", {}, ""}, Command{"down", {}, ""}}};
  ScriptedRunner runner;
  runner.fails = [](const std::string& line) { return line == "cleanup" || line == "set-2"; };
  Network network(runner.executor());

  const Fault fault = network.Configure(plan);

  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->text(), "set-2: exit status 1: failed ");
  EXPECT_EQ(runner.ran,
            (std::vector<Command>{plan.cleanup[0], plan.settings[0], plan.settings[1]}));
  EXPECT_TRUE(network.undo().empty());
}

// What a Network with a record did, in order: "run <line>" and "record <downs>".
class RecordedNetwork {
 public:
  // Commands and records share one list, because the tests are about their order relative to each
  // other.
  std::vector<std::string> events;
  std::function<bool(const std::string& line)> fails = [](const std::string&) { return false; };
  bool recordFails = false;

  // Both callbacks hold a pointer to this object, so it must outlive the Network and stay where it
  // is. That also lets a test change fails or recordFails after the Network has been made.
  Network Make() {
    const auto run = [this](const Command& c) -> Result<std::string> {
      events.push_back("run " + testing::Line(c));
      if (fails(testing::Line(c))) return Failure(c.Name + ": failed");
      return std::string();
    };
    // Each call receives the complete undo log, not just the newest entry, so an empty list means
    // nothing is left to undo.
    const auto record = [this](const std::vector<Command>& log) -> Fault {
      std::string downs;
      for (const auto& c : log) downs += (downs.empty() ? "" : ",") + c.Name;
      // Noted before the failure is returned, so a record that fails still shows up among the
      // events.
      events.push_back("record [" + downs + "]");
      if (recordFails) return Failure("disk full");
      return std::nullopt;
    };
    return Network(run, record);
  }
};

const std::vector<Step> kTwoSteps = {
    {Command{"up-a", {}, ""}, Command{"down-a", {}, ""}},
    {Command{"up-b", {}, ""}, Command{"down-b", {}, ""}},
};

// The record comes first so that an interruption between the two leaves at worst an undo without a
// change. The other order could leave a change that nobody knows how to undo.
TEST(NetworkSteps, EveryUndoIsRecordedBeforeItsChangeAndTheRecordFollowsRestore) {
  RecordedNetwork recorded;
  Network network = recorded.Make();
  ASSERT_FALSE(network.Steps(kTwoSteps));
  recorded.fails = [](const std::string& line) { return line == "down-a"; };
  ASSERT_TRUE(network.Restore());
  recorded.fails = [](const std::string&) { return false; };
  ASSERT_FALSE(network.Restore());

  EXPECT_EQ(recorded.events,
            (std::vector<std::string>{"record [down-a]", "run up-a",  //
                                      "record [down-a,down-b]", "run up-b",
                                      // a partial restore keeps what failed on record
                                      "run down-b", "run down-a", "record [down-a]",  //
                                      "run down-a", "record []"}));
}

TEST(NetworkSteps, AFailedUpLeavesOnlyTheMadeChangesOnRecordUntilTheyAreUndone) {
  RecordedNetwork recorded;
  recorded.fails = [](const std::string& line) { return line == "up-b"; };
  Network network = recorded.Make();

  ASSERT_TRUE(network.Steps(kTwoSteps));

  // While up-b runs, down-b is already on record. After the failure it is dropped without being
  // run, and the record is emptied only once down-a has succeeded.
  EXPECT_EQ(recorded.events,
            (std::vector<std::string>{"record [down-a]", "run up-a", "record [down-a,down-b]",
                                      "run up-b", "run down-a", "record []"}));
}

// The undo log spans calls to Steps: the first call's change succeeded, yet the failure in the
// second call takes it back as well. That is why down-a runs although only the second step was
// asked for, and up-b never appears.
TEST(NetworkSteps, AChangeWhoseUndoCannotBeRecordedIsNotMade) {
  RecordedNetwork recorded;
  Network network = recorded.Make();
  ASSERT_FALSE(network.Steps({kTwoSteps[0]}));
  recorded.recordFails = true;

  const Fault fault = network.Steps({kTwoSteps[1]});

  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->text(), "记录网络更改: disk full");
  // The change made before is taken back; the record's own failure there is not reported.
  EXPECT_EQ(recorded.events,
            (std::vector<std::string>{"record [down-a]", "run up-a", "record [down-a,down-b]",
                                      "run down-a", "record []"}));
  EXPECT_TRUE(network.undo().empty());
}

}  // namespace
}  // namespace tervane
