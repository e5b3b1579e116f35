#include "core/core_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/child_process.h"
#include "folder_names.h"

namespace tervane {
namespace {

namespace fs = std::filesystem;

TEST(CoreLookup, CandidatesInOrderAndNeverTheSearchPath) {
  EXPECT_EQ(CoreCandidates("/opt/t", false, true),
            (std::vector<fs::path>{"/opt/t/xray", "/opt/t/v2ray", "/usr/local/bin/xray",
                                   "/usr/local/bin/v2ray", "/usr/bin/xray", "/usr/bin/v2ray"}));
  EXPECT_EQ(CoreCandidates("C:/T", true, false),
            (std::vector<fs::path>{"C:/T/xray.exe", "C:/T/v2ray.exe"}));
}

// Linux only: on Windows any regular file counts, there is no execute permission to test.
#ifndef _WIN32
TEST(CoreLookup, FirstExecutableRegularFileWins) {
  const fs::path dir = fs::temp_directory_path() / "tervane-core-lookup-test";
  fs::remove_all(dir);
  fs::create_directories(dir / "xray");  // a folder named like the core is not a core
  std::ofstream(dir / "v2ray") << "#!/bin/sh\n";
  std::ofstream(dir / "other") << "#!/bin/sh\n";
  const std::vector<fs::path> candidates = {dir / "xray", dir / "v2ray", dir / "other"};

  fs::permissions(dir / "v2ray", fs::perms::owner_read);
  fs::permissions(dir / "other", fs::perms::owner_all);
  auto found = FirstExecutable(candidates);
  ASSERT_TRUE(found.ok());
  // root may execute any file with an execute bit; the read-only one has none
  EXPECT_EQ(*found, dir / "other");

  fs::permissions(dir / "v2ray", fs::perms::owner_all);
  EXPECT_EQ(*FirstExecutable(candidates), dir / "v2ray");

  auto missing = FirstExecutable({dir / "none", dir / "xray"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text(), "找不到代理核心程序 xray 或 v2ray（已查找：" +
                                          (dir / "none").string() + ", " + (dir / "xray").string() +
                                          "）");
  fs::remove_all(dir);
}
#endif

// A core beside an engine installed under a folder named in any script is found and started; the
// engine program itself stands in for the core.
TEST(CoreLookup, FindsAndStartsACoreInAFolderNamedInAnyScript) {
#ifdef _WIN32
  constexpr bool kWindows = true;
  const char* coreName = "xray.exe";
#else
  constexpr bool kWindows = false;
  const char* coreName = "xray";
#endif
  const fs::path root =
      fs::temp_directory_path() / ("tervane-core-names-test-" + std::to_string(::getpid()));
  for (const auto name : testing::kForeignFolderNames) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    fs::copy_file(TERVANE_ENGINE_PATH, dir / coreName);

    const auto found = FirstExecutable(CoreCandidates(dir, kWindows, false));
    ASSERT_TRUE(found.ok()) << found.failure().text();
    EXPECT_EQ(*found, dir / coreName);
    const auto ran = RunChild(*found, {"--version"}, std::chrono::seconds(60));
    ASSERT_TRUE(ran.ok()) << ran.failure().text();
    EXPECT_EQ(ran->exitCode, 0) << ran->output;
    std::string printed = ran->output;
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
      printed.pop_back();
    EXPECT_EQ(printed, "tervane-desktop/1");

    const auto missing = FirstExecutable({dir / "none"});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.failure().text().find(testing::Utf8Path(dir / "none")), std::string::npos)
        << missing.failure().text();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tervane
