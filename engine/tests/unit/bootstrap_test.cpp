/*
 * Runs LoadBootstrap on real files in a temporary folder and checks which records and file kinds
 * it accepts, what text a refusal carries and what is left on disk. Whether the parent lives and
 * whether the file can be trusted are passed in as callables, so a test can settle one with a stub
 * and watch the other. CheckBootstrapTrust is tested apart, on real modes and owners. An accepted
 * file is deleted and a refused one stays, so a test must write the file again after a successful
 * load.
 */
#include "cmd/bootstrap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cmd/bootstrap_trust.h"
#include "common/path_text.h"
#include "folder_names.h"

namespace tervane {
namespace {

namespace fs = std::filesystem;

// Holds a folder per test and the path of a bootstrap file in it. SetUp does not create the file,
// so a test that never calls Write starts with a missing one.
class BootstrapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders;
    // within one process, TearDown empties the name for the next test.
    dir_ = fs::temp_directory_path() / ("tervane-bootstrap-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = dir_ / "bootstrap.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces the whole file. The stream closes on return, so the bytes are on disk before a loader
  // opens the path.
  void Write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Numbers are wider than a port so that values out of range can be written too. Record(3, 1024,
  // 2) gives {"token":"fff","port":1024,"parent":2}.
  static std::string Record(std::size_t tokenLength, long long port, long long parent) {
    return R"({"token":")" + std::string(tokenLength, 'f') + R"(","port":)" + std::to_string(port) +
           R"(,"parent":)" + std::to_string(parent) + "}";
  }

  // Lets records name parents such as 2 or 100 without such a process having to exist.
  static bool AnyoneAlive(std::int64_t) { return true; }
  // An empty Fault means no objection.
  static Fault Trusted(const fs::path&, std::int64_t) { return std::nullopt; }

  fs::path dir_;
  fs::path path_;
};

TEST_F(BootstrapFile, ValuesAtAndPastTheirLimits) {
  struct Case {
    std::string text;
    std::string want;  // empty: accepted
  };
  // Accepted are tokens of exactly 64 characters, ports 1024 to 65535 and parents from 2 up. 4e4
  // equals 40000 but is refused for its notation, with a text of its own.
  const Case cases[] = {
      {Record(64, 1024, 2), ""},
      {Record(64, 65535, 2), ""},
      {Record(63, 40000, 100), "invalid bootstrap values"},
      {Record(65, 40000, 100), "invalid bootstrap values"},
      {Record(64, 1023, 100), "invalid bootstrap values"},
      {Record(64, 65536, 100), "invalid bootstrap values"},
      {Record(64, 40000, 1), "invalid bootstrap values"},
      {R"({"port":40000,"parent":100})", "invalid bootstrap values"},
      {R"({"token":")" + std::string(64, 'f') + R"(","port":4e4,"parent":100,"x":[]})",
       "bootstrap: \"port\" is not an integer"},
      {R"({"token":)", "?"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    const auto loaded = LoadBootstrap(path_, AnyoneAlive, Trusted);
    if (c.want.empty()) {
      EXPECT_TRUE(loaded.ok()) << c.text << ": " << loaded.failure().text();
      EXPECT_FALSE(fs::exists(path_)) << "an accepted file is deleted";
    } else {
      ASSERT_FALSE(loaded.ok()) << c.text;
      // "?" stands for a refusal whose wording is left open.
      if (c.want != "?") {
        EXPECT_EQ(loaded.failure().text(), c.want);
      }
      EXPECT_TRUE(fs::exists(path_)) << "a refused file stays";
    }
  }
}

TEST_F(BootstrapFile, SizeLimitIsInclusive) {
  std::string text = Record(64, 40000, 100);
  // Trailing spaces change the size and nothing else. The record is 102 bytes long, so
  // kBootstrapMaxBytes - 102 spaces reach the limit exactly; a limit below 102 would wrap this
  // unsigned subtraction.
  Write(text + std::string(kBootstrapMaxBytes - text.size(), ' '));
  EXPECT_TRUE(LoadBootstrap(path_, AnyoneAlive, Trusted).ok());

  Write(text + std::string(kBootstrapMaxBytes + 1 - text.size(), ' '));
  const auto tooLarge = LoadBootstrap(path_, AnyoneAlive, Trusted);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.failure().text(), "invalid bootstrap file");
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(BootstrapFile, OnlyARegularFileIsRead) {
  EXPECT_EQ(LoadBootstrap("", AnyoneAlive, Trusted).failure().text(),
            "missing private bootstrap file");

  // Nothing has been written yet, so the path does not exist, and the failure must name it.
  const auto missing = LoadBootstrap(path_, AnyoneAlive, Trusted);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.failure().text().find(Utf8FromPath(path_)), std::string::npos)
      << missing.failure().text();

  EXPECT_EQ(LoadBootstrap(dir_, AnyoneAlive, Trusted).failure().text(), "invalid bootstrap file");

  // The target holds a valid record, so the refusal below can only come from the link.
  const auto target = dir_ / "real.json";
  std::ofstream(target) << Record(64, 40000, 100);
  std::error_code linkError;
  fs::create_symlink(target, path_, linkError);
  if (!linkError) {  // creating links may need a privilege on Windows
    EXPECT_EQ(LoadBootstrap(path_, AnyoneAlive, Trusted).failure().text(),
              "invalid bootstrap file");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(path_));
  }
#ifndef _WIN32
  // A character device: it exists and can be opened, but is not a regular file.
  EXPECT_EQ(LoadBootstrap("/dev/null", AnyoneAlive, Trusted).failure().text(),
            "invalid bootstrap file");
#endif
}

TEST_F(BootstrapFile, AGoneParentIsRefusedAndTheFileKept) {
  Write(Record(64, 40000, 4242));
  // Starts at a value the record does not hold, so 4242 proves that the parent from the file
  // reached the check.
  std::int64_t asked = 0;
  const auto loaded = LoadBootstrap(
      path_,
      [&asked](std::int64_t pid) {
        asked = pid;
        return false;
      },
      Trusted);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure().text(), "parent app no longer exists");
  EXPECT_EQ(asked, 4242);
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(BootstrapFile, AnUntrustedFileIsRefusedAndKept) {
  Write(Record(64, 40000, 4242));
  fs::path askedPath;
  std::int64_t askedParent = 0;
  // The check receives the path and the parent read from the file, and its text comes back
  // unchanged as the load's failure.
  const auto loaded =
      LoadBootstrap(path_, AnyoneAlive, [&](const fs::path& path, std::int64_t parent) -> Fault {
        askedPath = path;
        askedParent = parent;
        return Failure("invalid bootstrap file: writable by other users");
      });
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure().text(), "invalid bootstrap file: writable by other users");
  EXPECT_EQ(askedPath, path_);
  EXPECT_EQ(askedParent, 4242);
  EXPECT_TRUE(fs::exists(path_));
}

#ifndef _WIN32
TEST_F(BootstrapFile, OnlyTheAppsUserMayWriteTheFile) {
  const struct {
    fs::perms mode;
    const char* want;  // empty: trusted
  } cases[] = {
      {fs::perms::owner_read | fs::perms::owner_write, ""},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       ""},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write,
       "invalid bootstrap file: writable by other users"},
      {fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
       "invalid bootstrap file: writable by other users"},
      {fs::perms::all, "invalid bootstrap file: writable by other users"},
  };
  // Naming this process as the parent makes the file's owner and the parent's user the same, which
  // leaves the mode as the only variable.
  Write(Record(64, 40000, ::getpid()));
  for (const auto& c : cases) {
    fs::permissions(path_, c.mode);
    const Fault fault = CheckBootstrapTrust(path_, ::getpid());
    // The mode prints in decimal: 0600 shows as 384.
    EXPECT_EQ(fault ? fault->text() : "", c.want) << static_cast<int>(c.mode);
  }

  // A file of another user, for a parent that runs as this one.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  // Giving a file away takes root, so other users pass over this part. The mode was set back to
  // 0600 first, since the last case left it writable by everyone and that refusal would hide the
  // one about the owner.
  if (::geteuid() == 0 && ::chown(path_.c_str(), 65534, 65534) == 0) {
    const Fault foreign = CheckBootstrapTrust(path_, ::getpid());
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->text(), "invalid bootstrap file: not owned by the app's user");
  }
}
#endif

// The app writes the file under the user's temporary folder, which carries the user's name.
TEST_F(BootstrapFile, FoldersNamedInAnyScript) {
  for (const auto name : testing::kForeignFolderNames) {
    const fs::path folder = dir_ / name / "tervane-tun-1";
    fs::create_directories(folder);
    const fs::path file = folder / "bootstrap.json";
    // The temporary stream is closed at the end of this statement, before the load.
    std::ofstream(file, std::ios::binary) << Record(64, 40000, 100);

    const auto loaded = LoadBootstrap(file, AnyoneAlive, Trusted);
    EXPECT_TRUE(loaded.ok()) << testing::Utf8Path(file) << ": " << loaded.failure().text();
    // This deletion is also what makes the second load below find no file.
    EXPECT_FALSE(fs::exists(file));

    // A failure names the path in UTF-8, whatever the system's code page.
    const auto missing = LoadBootstrap(file, AnyoneAlive, Trusted);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.failure().text().find(testing::Utf8Path(file)), std::string::npos)
        << missing.failure().text();
  }
}

}  // namespace
}  // namespace tervane
