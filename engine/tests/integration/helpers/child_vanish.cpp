// Started by the child-process tests: starts a child bound to this process, waits until the child
// has written its process id to the file named by the only argument, and exits without any
// cleanup, as an engine that is killed would.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/child_process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string pidFile = argv[1];
  // The file's name reaches the shell as $0, never as script text.
  auto child = tervane::SpawnChild("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile},
                                   std::string());
  if (!child.ok()) return 1;
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(pidFile);
    long pid = 0;
    if (in >> pid && pid > 0) std::_Exit(0);  // no destructors: the child is left to the system
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}
