/*
 * Passes the arguments to EngineMain and returns its exit code.
 */
#include "cmd/engine_main.h"

int main(int argc, char** argv) {
  return tervane::EngineMain(argc, argv);
}
