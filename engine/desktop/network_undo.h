// The engine's undo log kept on disk (desktop/undo_file.h) while its network changes are in
// place, and the replay of a log that a dead engine (killed, crashed, out of memory, power cut
// without a reboot) left behind, so that no ending of the engine leaves the network pointed at an
// adapter that is gone.
#pragma once

#include "common/failure.h"
#include "desktop/network.h"

namespace tervane {

// The recorder of NewNetwork: takes this network's log when the first change is recorded
// (replaying first whatever a dead engine left there), rewrites it at every change, and removes
// it and lets its lock go once the log is empty. Fails when another running engine holds it.
UndoRecorder NetworkUndoRecorder();

// Takes back what a dead engine's log names and removes the log; does nothing when there is no
// log or a running engine holds it. Then, when no engine has a log at all, what outlives a log
// (RestoreUnloggedChanges: a resolver file after a reboot). For the engine's start, before it
// serves requests. Fails only when the log cannot be claimed, read or removed, or such a leftover
// cannot be put back; a log that does not decode is removed.
Fault ReplayLeftoverUndo();

}  // namespace tervane
