// Where an engine keeps its undo log on disk while it has network changes in place, under a lock
// that it holds for as long as the log is its own, so that the next engine can tell a log left by
// a dead engine (lock free) from the live log of a running one (lock held, never touched).
// Linux: /run/tervane-engine (root only, emptied by a reboot, as are the changes), one log per
// network namespace, since the changes belong to a namespace. Windows: a folder under the program
// data folder that only administrators and the system can open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

#if defined(__linux__)
inline constexpr std::string_view kUndoFolder = "/run/tervane-engine";
// The log's file name in kUndoFolder for the network namespace with this inode number.
std::string UndoFileName(std::uint64_t namespaceInode);
#endif

class UndoFile {
 public:
  // This network's log with its lock taken, without waiting; nullptr (and no failure) when a
  // running engine holds it.
  static Result<std::unique_ptr<UndoFile>> Claim();
  ~UndoFile();  // lets the lock go
  UndoFile(const UndoFile&) = delete;
  UndoFile& operator=(const UndoFile&) = delete;

  // The log's text; empty when there is none. Right after Claim, what a dead engine left.
  Result<std::string> Read() const;
  // Replaces the log as a whole (a new file, flushed, renamed over the old one), owner-only.
  Fault Write(std::string_view text);
  // Removes the log; a log already gone is no failure.
  Fault Remove();
  // Whether any engine's log is on disk (this one's or another network's, live or dead).
  bool AnyLog() const;

 private:
  struct Place;  // the platform's paths and lock
  explicit UndoFile(std::unique_ptr<Place> place);
  std::unique_ptr<Place> place_;
};

}  // namespace tervane
