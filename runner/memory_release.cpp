#include "memory_release.h"

#include <QJSEngine>

namespace tervane::runner {

MemoryRelease::MemoryRelease(QJSEngine& engine, std::chrono::milliseconds every) : engine_(engine) {
  // A coarse timer: the moment does not matter, and it may share a wake-up with others.
  timer_.setTimerType(Qt::VeryCoarseTimer);
  timer_.setInterval(every);
  connect(&timer_, &QTimer::timeout, this, &MemoryRelease::release);
  timer_.start();
}

void MemoryRelease::release() {
  // The script garbage first: what it frees outside the script heap goes back with the rest.
  engine_.collectGarbage();
  returnFreedHeapPages();
}

}  // namespace tervane::runner
