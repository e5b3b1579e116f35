// File paths as UTF-8 text and back. On Windows paths are UTF-16, and the narrow constructor of
// std::filesystem::path does not read its bytes as UTF-8, so a path that arrived as text (an
// option, a message) goes through these. On Linux paths are bytes and pass unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "common/wide_text.h"
#endif

namespace tervane {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(Widen(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return Narrow(path.native());
#else
  return path.native();
#endif
}

}  // namespace tervane
