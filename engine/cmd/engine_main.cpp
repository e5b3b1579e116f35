#include "cmd/engine_main.h"

#include <iostream>

namespace tervane {

int EngineMain(int, char**) {
  std::cout << "tervane-desktop/1\n";
  return 0;
}

}  // namespace tervane
