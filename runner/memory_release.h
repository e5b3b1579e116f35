// Hands memory the program has freed back to the system now and then. A window that runs for
// hours frees as much as its polls and pages allocate, but the C library keeps freed pages that
// lie between live allocations, and the QML engine's garbage waits for its next collection: both
// show as a slow rise of resident memory with no leak behind it.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

class QJSEngine;

namespace tervane::runner {

// The C library's freed heap pages back to the system (platform code).
void returnFreedHeapPages();

class MemoryRelease : public QObject {
 public:
  MemoryRelease(QJSEngine& engine, std::chrono::milliseconds every);

 private:
  void release();

  QJSEngine& engine_;
  QTimer timer_;
};

}  // namespace tervane::runner
