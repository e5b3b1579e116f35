/*
 * Accepts a path, symbolic links followed, if it is a regular file this process may execute.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "core/core_lookup.h"

namespace tervane {

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tervane
