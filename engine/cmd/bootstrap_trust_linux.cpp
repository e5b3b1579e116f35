#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "cmd/bootstrap_trust.h"
#include "common/path_text.h"
#include "platform/system_error_text.h"

namespace tervane {

Fault CheckBootstrapTrust(const std::filesystem::path& path, std::int64_t parent) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) {
    return Failure("lstat " + Utf8FromPath(path) + ": " + SystemErrorText(errno));
  }
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Failure("invalid bootstrap file: writable by other users");
  }
  // /proc/<pid> belongs to the process's effective user.
  struct stat process {};
  const std::string processPath = "/proc/" + std::to_string(parent);
  if (::stat(processPath.c_str(), &process) != 0) {
    return Failure("stat " + processPath + ": " + SystemErrorText(errno));
  }
  if (process.st_uid != file.st_uid) {
    return Failure("invalid bootstrap file: not owned by the app's user");
  }
  return std::nullopt;
}

}  // namespace tervane
