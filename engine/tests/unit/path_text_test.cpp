/*
 * Checks that folder names in other scripts survive the way from UTF-8 text to a path and back,
 * whatever the platform's native path encoding is.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

#include "folder_names.h"

namespace tervane {
namespace {

using testing::kForeignFolderNames;
using testing::Utf8;

TEST(PathText, Utf8NamesSurviveTheRoundTrip) {
  for (const auto name : kForeignFolderNames) {
    const std::string text = Utf8(name) + "/bootstrap.json";
    const std::filesystem::path path = PathFromUtf8(text);
    EXPECT_EQ(path, std::filesystem::path(name) / "bootstrap.json") << text;
    EXPECT_EQ(path.filename(), "bootstrap.json") << text;
    EXPECT_EQ(Utf8FromPath(path), text);
  }
#ifdef _WIN32
  // On Windows the native form must hold the real UTF-16 characters, not bytes read in the local
  // code page.
  EXPECT_EQ(PathFromUtf8(Utf8(u8"C:\\Users\\张伟\\Ren€")).native(),
            L"C:\\Users\\\u5f20\u4f1f\\Ren\u20ac");
#endif
}

}  // namespace
}  // namespace tervane
