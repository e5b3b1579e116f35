// The engine program started the way the app starts it, with its bootstrap file in a folder whose
// name the Windows ANSI code page cannot carry (the app writes it under the user's temporary
// folder, which carries the user's name).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/child_process.h"
#include "core/local_ports.h"
#include "folder_names.h"
#include "own_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tervane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EngineStart, ReadsABootstrapFileInAFolderNamedInAnyScript) {
  const fs::path root =
      fs::temp_directory_path() / ("tervane-engine-start-test-" + std::to_string(OwnPid()));
  for (const auto name : testing::kForeignFolderNames) {
    const fs::path folder = root / name / "tervane-tun-1";
    fs::create_directories(folder);
    const fs::path file = folder / "bootstrap.json";
    const auto port = freePort();
    ASSERT_TRUE(port.ok()) << port.failure().text();
    std::ofstream(file, std::ios::binary)
        << R"({"token":")" << std::string(64, 'a') << R"(","port":)" << *port << R"(,"parent":)"
        << OwnPid() << "}";

    auto engine = SpawnChild(TERVANE_ENGINE_PATH, {"--bootstrap", testing::Utf8Path(file)}, "");
    ASSERT_TRUE(engine.ok()) << engine.failure().text();
    ChildProcess& child = *engine.value();

    // The engine deletes the file once it has accepted it, then serves on the file's port. The
    // limit only keeps a broken engine from hanging the test.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < giveUp && !child.ExitCode() &&
           (fs::exists(file) || !PortAccepts(*port))) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(child.ExitCode().has_value()) << testing::Utf8(name) << ": " << child.Output();
    EXPECT_FALSE(fs::exists(file)) << testing::Utf8(name);
    EXPECT_TRUE(PortAccepts(*port)) << testing::Utf8(name);
    child.End(5s);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tervane
