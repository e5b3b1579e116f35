/*
 * Builds an ordered list of places for the core program and takes the first that holds an
 * executable file. The order decides which core wins when several are installed. The platform is
 * chosen only in FindCore; the list itself depends on nothing but its arguments.
 */
#include "core/core_lookup.h"

#include <string>

#include "common/path_text.h"
#include "platform/own_program.h"

namespace tervane {

std::vector<std::filesystem::path> CoreCandidates(const std::filesystem::path& engineDir,
                                                  bool windows, bool systemDirs) {
  const char* suffix = windows ? ".exe" : "";
  std::vector<std::filesystem::path> candidates;
  for (const char* name : {"xray", "v2ray"}) {
    candidates.push_back(engineDir / (std::string(name) + suffix));
  }
  if (systemDirs) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin"}) {
      for (const char* name : {"xray", "v2ray"}) {
        candidates.push_back(std::filesystem::path(dir) / name);
      }
    }
  }
  return candidates;
}

Result<std::filesystem::path> FirstExecutable(
    const std::vector<std::filesystem::path>& candidates) {
  // Collects the rejected paths for the failure text; it stays empty when there are no candidates.
  std::string tried;
  for (const auto& candidate : candidates) {
    if (IsExecutableFile(candidate)) return candidate;
    if (!tried.empty()) tried += ", ";
    tried += Utf8FromPath(candidate);
  }
  return Failure("找不到代理核心程序 xray 或 v2ray（已查找：" + tried + "）");
}

Result<std::filesystem::path> FindCore() {
  auto self = OwnProgramPath();
  // Without the engine's own path there is no folder to start from, so that failure is passed on
  // and the system folders are not tried.
  if (!self) return self.failure();
  const auto dir = self->parent_path();
#ifdef _WIN32
  return FirstExecutable(CoreCandidates(dir, true, false));
#else
  return FirstExecutable(CoreCandidates(dir, false, true));
#endif
}

}  // namespace tervane
