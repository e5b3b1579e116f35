// Where the engine looks for its proxy core. The engine runs with administrator rights, so it
// only starts a core from places an ordinary user cannot write: beside its own program, and on
// Linux the system program folders. Never the search path or the working folder.
#pragma once

#include <filesystem>
#include <vector>

#include "common/failure.h"

namespace tervane {

// The places to try, in order: `engineDir`/xray, `engineDir`/v2ray (".exe" on Windows), then,
// when `systemDirs` is set, /usr/local/bin and /usr/bin, each with xray before v2ray.
std::vector<std::filesystem::path> CoreCandidates(const std::filesystem::path& engineDir,
                                                  bool windows, bool systemDirs);

// The first of `candidates` that is an executable regular file, or a failure naming them all.
Result<std::filesystem::path> FirstExecutable(const std::vector<std::filesystem::path>& candidates);

// The core for this machine: the candidates above for the running engine program.
Result<std::filesystem::path> FindCore();

// Platform part (core_lookup_linux.cpp, core_lookup_windows.cpp).
bool IsExecutableFile(const std::filesystem::path& path);

}  // namespace tervane
