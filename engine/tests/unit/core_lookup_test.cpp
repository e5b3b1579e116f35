#include "core/core_lookup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/windows_command_line.h"

namespace tervane {
namespace {

namespace fs = std::filesystem;

TEST(CoreLookup, CandidatesInOrderAndNeverTheSearchPath) {
  EXPECT_EQ(coreCandidates("/opt/t", false, true),
            (std::vector<fs::path>{"/opt/t/xray", "/opt/t/v2ray", "/usr/local/bin/xray",
                                   "/usr/local/bin/v2ray", "/usr/bin/xray", "/usr/bin/v2ray"}));
  EXPECT_EQ(coreCandidates("C:/T", true, false),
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
  auto found = firstExecutable(candidates);
  ASSERT_TRUE(found.ok());
  // root may execute any file with an execute bit; the read-only one has none
  EXPECT_EQ(*found, dir / "other");

  fs::permissions(dir / "v2ray", fs::perms::owner_all);
  EXPECT_EQ(*firstExecutable(candidates), dir / "v2ray");

  auto missing = firstExecutable({dir / "none", dir / "xray"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text(), "找不到代理核心程序 xray 或 v2ray（已查找：" +
                                          (dir / "none").string() + ", " + (dir / "xray").string() +
                                          "）");
  fs::remove_all(dir);
}
#endif

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"stdin:", "stdin:"},
      {"", "\"\""},
      {"C:\\Program Files\\Tervane\\xray.exe", "\"C:\\Program Files\\Tervane\\xray.exe\""},
      {"a\"b", "\"a\\\"b\""},
      {"tail\\ dir\\", "\"tail\\ dir\\\\\""},
      {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
      {"plain\\path", "plain\\path"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteWindowsArgument(in), want) << in;
  EXPECT_EQ(windowsCommandLine("C:\\T\\xray.exe", {"run", "-config", "stdin:"}),
            "C:\\T\\xray.exe run -config stdin:");
}

}  // namespace
}  // namespace tervane
