// The undo log as it is kept on disk, and its replay by the next engine. Pure: the file, its lock
// and the commands' effects are the caller's (desktop/undo_file.h, desktop/network_undo.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "desktop/execute.h"
#include "desktop/network.h"

namespace tervane {

// A JSON object {"version":1,"undo":[{"name","args","input"}, …]} (the
// input in hex digits), the commands in the order the
// changes were made, so that the last one is taken back first.
std::string EncodeUndoLog(const std::vector<Command>& log);
// The commands of an encoded log; a failure for anything EncodeUndoLog does not write.
Result<std::vector<Command>> DecodeUndoLog(std::string_view text);

// Runs a dead engine's log from last to first, each command once whatever the others did: what
// fails now cannot be taken back by running it again. Commands `replayable` refuses are skipped
// (not ours, or their change is already gone). The failures, joined.
Fault ReplayUndoLog(const std::vector<Command>& log, const Executor& run,
                    const std::function<bool(const Command&)>& replayable);

}  // namespace tervane
