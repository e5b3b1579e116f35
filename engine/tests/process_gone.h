#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace tervane::test_support {

// Gone, or a zombie waiting for whoever adopted it.
inline bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace tervane::test_support
