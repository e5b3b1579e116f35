// The running engine's own program file, for what must sit beside it (the proxy core) or name it
// (the firewall rule).
#pragma once

#include <filesystem>

#include "common/failure.h"

namespace tervane {

// The full path of the running program; fails with "读取引擎程序路径: <system text>".
Result<std::filesystem::path> OwnProgramPath();

}  // namespace tervane
