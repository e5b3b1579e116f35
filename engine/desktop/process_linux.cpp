#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "desktop/process.h"

namespace tervane {
namespace {

// The state letter of /proc/<pid>/stat: the field after the parenthesised command name.
char ProcessState(std::int64_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '?';
  return line[close + 2];
}

}  // namespace

bool ParentAlive(std::int64_t pid) {
  if (pid < 1 || pid > INT32_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has exited; only its parent has not collected it yet.
  const char state = ProcessState(pid);
  return state != 'Z' && state != 'X';
}

}  // namespace tervane
