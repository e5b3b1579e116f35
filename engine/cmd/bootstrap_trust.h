// Whether the bootstrap file on disk can only have come from the app: the engine runs with
// administrator rights and takes its token and port from it, so nobody but the file's owner may
// be able to change it, and that owner must be the user who runs the app.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/failure.h"

namespace tervane {

// Linux: refused when the file is writable by its group or by others, or when its owner is not the
// owner of process `parent`. Windows: refused when its access list lets anyone but its owner,
// SYSTEM and the administrators write it (the owner is not compared: the elevated engine's files
// and the app's may legitimately differ there).
Fault CheckBootstrapTrust(const std::filesystem::path& path, std::int64_t parent);

}  // namespace tervane
