#include <malloc.h>

#include "memory_release.h"

namespace tervane::runner {

void returnFreedHeapPages() {
  // glibc gives back only the top of each heap by itself; this returns every whole free page.
  malloc_trim(0);
}

}  // namespace tervane::runner
