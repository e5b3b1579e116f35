#include "desktop/network_undo.h"

#include <memory>

#include "desktop/undo_file.h"
#include "desktop/undo_log.h"

namespace tervane {
namespace {

constexpr std::string_view kContext = "恢复网络";

// The log found in a file just claimed: replayed, then removed.
Fault ReplayFound(UndoFile& file) {
  auto text = file.Read();
  if (!text) return text.failure();
  if (text->empty()) return std::nullopt;
  auto log = DecodeUndoLog(*text);
  // A command that fails now finds its change gone already (a route that went with the adapter,
  // a rule removed by hand) or cannot take it back; running it again would change nothing, so
  // the log goes either way and only a log that cannot be read is worth a word.
  if (log) (void)ReplayUndoLog(*log, RunNetworkCommand, ReplayableUndo);
  return Join({log.fault(), file.Remove()});
}

}  // namespace

UndoRecorder NetworkUndoRecorder() {
  auto held = std::make_shared<std::unique_ptr<UndoFile>>();
  return [held](const std::vector<Command>& log) -> Fault {
    if (log.empty()) {
      if (!*held) return std::nullopt;
      Fault removed = (*held)->Remove();
      held->reset();
      return removed;
    }
    if (!*held) {
      auto claimed = UndoFile::Claim();
      if (!claimed) return claimed.failure();
      if (!*claimed) return Failure("另一个引擎正在更改网络");
      *held = std::move(claimed).value();
      // A dead engine's log found only now (it died after this engine started): its failures
      // change nothing for the connection, whose own cleanup removes any rules still left.
      (void)ReplayFound(**held);
    }
    return (*held)->Write(EncodeUndoLog(log));
  };
}

Fault ReplayLeftoverUndo() {
  auto file = UndoFile::Claim();
  if (!file) return Wrap(kContext, file.failure());
  if (!*file) return std::nullopt;
  const Fault replayed = ReplayFound(**file);
  // With no log anywhere, no engine has changes in place, so what is still ours is a leftover.
  const Fault unlogged = (*file)->AnyLog() ? Fault() : RestoreUnloggedChanges();
  return Wrap(kContext, Join({replayed, unlogged}));
}

}  // namespace tervane
