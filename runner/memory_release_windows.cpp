#include <malloc.h>

#include "memory_release.h"

namespace tervane::runner {

void returnFreedHeapPages() {
  // The C runtime's heap: free blocks at its end go back to the system.
  _heapmin();
}

}  // namespace tervane::runner
