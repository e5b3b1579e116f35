// Folder names that the Windows ANSI code page cannot carry: letters outside it ("张伟"), and
// letters that sit at different places in it than in Unicode ("€", "Œ").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tervane::testing {

inline constexpr std::u8string_view kForeignFolderNames[] = {u8"张伟", u8"Ren€", u8"Œuvre"};

inline std::string Utf8(std::u8string_view text) {
  return std::string(text.begin(), text.end());
}

// The path as UTF-8, through the standard library's own conversion.
inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return Utf8(text);
}

}  // namespace tervane::testing
