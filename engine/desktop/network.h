// The network changes that send the system's traffic into the TUN adapter, kept as an undo log so
// that every change is taken back in reverse order, on failure and on disconnect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "desktop/execute.h"
#include "desktop/tun/adapter.h"

namespace tervane {

// The only adapter name the network code accepts; every command names this one.
inline constexpr std::string_view kTunName = tun::kAdapter.name;

// Linux: the socket mark on the proxy core's own connections. Marked traffic keeps using the main
// routing table; everything else is routed into the TUN through the engine's own table.
inline constexpr std::uint32_t kEngineSocketMark = 0x7476;
inline constexpr std::uint32_t kEngineRouteTable = 0x7476;
// The mark the session passes to the proxy core for its outbounds (Windows binds them to the
// physical interface instead and uses no mark).
#if defined(__linux__)
inline constexpr std::uint32_t kCoreOutboundMark = kEngineSocketMark;
#else
inline constexpr std::uint32_t kCoreOutboundMark = 0;
#endif
// Priorities of the engine's two routing rules (per address family); below the main table's 32766.
inline constexpr std::uint32_t kEngineRulePriority = 29810;

// Runs a command: the output, or a failure. The only way Network runs anything.
using Executor = std::function<Result<std::string>(const Command&)>;

// Keeps a copy of the whole undo log outside the process (desktop/network_undo.h), told the log
// each time it changes, so that a killed engine's changes can still be taken back.
using UndoRecorder = std::function<Fault(const std::vector<Command>& log)>;

// A change and its inverse.
struct Step {
  Command Up;
  Command Down;

  bool operator==(const Step&) const = default;
};

// What Apply does on a platform: commands that configure the adapter itself (not undone: they
// vanish with the adapter), then steps whose changes outlive it (undone by Restore).
struct AdapterPlan {
  std::vector<Command> cleanup;   // best effort removal of leftovers of a crashed run
  std::vector<Command> settings;  // stop at the first failure
  std::vector<Step> steps;
};

// The changes applied for one connection.
class Network {
 public:
  explicit Network(Executor run, UndoRecorder record = {})
      : Run(std::move(run)), Record(std::move(record)) {}

  Executor Run;
  // Empty: the log lives in memory only.
  UndoRecorder Record;

  // Configures the adapter called `name` (only kTunName is accepted) and points traffic at it.
  Fault Apply(std::string_view name);
  // Windows: the inbound firewall rule that the forwarder's listener needs, as an undoable step.
  // Other platforms need none and succeed without running anything.
  Fault AllowListener();

  // Runs the plan's cleanup (failures ignored), its settings (the first failure is returned
  // unchanged) and then its steps.
  Fault Configure(const AdapterPlan& plan);
  // Applies the steps in order, recording each Down; a failing Up restores at once. A Down is
  // recorded before its Up runs, so that no change is ever made without its undo on record; a
  // failure to record refuses the step.
  Fault Steps(const std::vector<Step>& steps);
  // Runs the undo log from last to first; keeps the commands that failed for the next Restore.
  // The record follows (a failure to update it is not reported: a record that still names
  // undone changes is harmless, see network_undo.h).
  Fault Restore();

  const std::vector<Command>& undo() const { return undo_; }

 private:
  std::vector<Command> undo_;
};

// A Network that runs commands for real with an empty undo log, recorded on disk
// (NetworkUndoRecorder).
Network NewNetwork();

// Runs a command for real, its failures starting with the command where the platform's commands
// need that (Linux: which `ip` failed).
Result<std::string> RunNetworkCommand(const Command& c);

// Whether a command of a dead engine's undo log is to be run: it is one of the undo commands this
// engine itself writes, and the change it undoes can still be in place (the resolver file still
// holds what the engine wrote into it). Reads the system; the rules are pure functions of the
// platform's command builders.
bool ReplayableUndo(const Command& down);

// Takes back what outlives the undo log: on Linux a reboot empties the log's folder (the rules and
// routes go with it) but keeps a resolver file the engine wrote, which is put back from the
// content kept in it. Only for when no engine has a log at all. Windows keeps its log across a
// reboot and has nothing to do.
Fault RestoreUnloggedChanges();

// The name of the interface that carries traffic to the internet.
Result<std::string> PhysicalInterface();

// Messages shared by the platforms.
inline constexpr std::string_view kNoDefaultInterface = "未找到默认网络接口";
inline constexpr std::string_view kEmptyInterfaceName = "默认网络接口名称为空";
inline constexpr std::string_view kInvalidTunName = "TUN 名称无效";

}  // namespace tervane
