// Windows network changes: PowerShell networking cmdlets, one process per command.
#include <string>

#include "common/path_text.h"
#include "desktop/network.h"
#include "desktop/network_undo.h"
#include "desktop/network_windows_texts.h"
#include "platform/own_program.h"

namespace tervane {
namespace {

// Executor passes just the command, so this wrapper lets Execute use its default time limit.
Result<std::string> ExecuteWithLimit(const Command& c) {
  return Execute(c);
}

}  // namespace

Network NewNetwork() {
  return Network(RunNetworkCommand, NetworkUndoRecorder());
}

Result<std::string> RunNetworkCommand(const Command& c) {
  return ExecuteWithLimit(c);
}

bool ReplayableUndo(const Command& down) {
  return IsWindowsUndo(down);
}

Result<std::string> PhysicalInterface() {
  return WindowsPhysicalInterface(ExecuteWithLimit);
}

Fault RestoreUnloggedChanges() {
  return std::nullopt;
}

Fault Network::Apply(std::string_view name) {
  if (name != kTunName) return Failure(std::string(kInvalidTunName));
  return Configure(WindowsAdapterPlan());
}

Fault Network::AllowListener() {
  const auto path = OwnProgramPath();
  if (!path) return path.failure();
  // The rule joins the same undo log as the routes from Apply, so one Restore removes both, and a
  // failure here also takes back those routes.
  return Steps({FirewallRuleStep(Utf8FromPath(*path))});
}

}  // namespace tervane
