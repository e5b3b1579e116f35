/*
 * Passes the arguments to runProgram and returns its exit code.
 */
#include "runner_program.h"

int main(int argc, char** argv) {
  return tervane::runner::runProgram(argc, argv);
}
