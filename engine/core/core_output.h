// Reading a core's own words: which start step a core's exit belongs to, and the part of its
// output worth showing (without its version banner, informational log lines and stack traces).
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

inline constexpr std::string_view kLoadPrefix = "加载 Xray 配置";
inline constexpr std::string_view kCreatePrefix = "创建 Xray";
inline constexpr std::string_view kStartPrefix = "启动 Xray";

enum class CoreStage { Load, Create, Start };

// The step a core failed at, from its exit code and output: a document it rejects is a load
// failure, one it cannot build a server from a create failure, anything later a start failure.
CoreStage ClassifyCoreExit(int exitCode, std::string_view output);

// The lines of `output` that explain a failure: lines of `banner` (the core's version output),
// informational and debug log lines and a panic's stack trace are left out.
std::string CoreMessage(std::string_view output, std::string_view banner);

// "<prefix of stage>: <message>".
Failure CoreFailure(CoreStage stage, std::string_view message);

}  // namespace tervane
