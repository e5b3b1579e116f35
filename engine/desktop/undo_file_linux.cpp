#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "desktop/undo_file.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace tervane {
namespace {

// A log that size is not ours: the resolver file it carries is small.
constexpr off_t kLargestLog = 4 << 20;

Failure SystemFailure(std::string_view what, const std::string& path, int error) {
  return Failure(Format("%s %s: %s", {what, path, SystemErrorText(error)}));
}

// Only root may write where the engine keeps the commands it runs as root.
bool OwnerOnly(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

Fault EnsureFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return SystemFailure("创建", folder, errno);
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return SystemFailure("读取", folder, errno);
  if (!S_ISDIR(info.st_mode) || !OwnerOnly(info)) {
    return Failure(Format("%s 不是仅属于管理员的文件夹", {folder}));
  }
  return std::nullopt;
}

Fault SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid() || ::fsync(fd.Get()) != 0) return SystemFailure("写入", folder, errno);
  return std::nullopt;
}

}  // namespace

std::string UndoFileName(std::uint64_t namespaceInode) {
  return "net-" + std::to_string(namespaceInode) + ".undo";
}

struct UndoFile::Place {
  std::string folder;
  std::string log;
  std::string lockPath;
  UniqueFd lock;
};

Result<std::unique_ptr<UndoFile>> UndoFile::Claim() {
  // The calling thread's: the network commands it runs change that namespace.
  constexpr const char* kNamespace = "/proc/thread-self/ns/net";
  struct stat ns {};
  if (::stat(kNamespace, &ns) != 0) return SystemFailure("读取", kNamespace, errno);
  auto place = std::make_unique<Place>();
  place->folder = std::string(kUndoFolder);
  place->log = place->folder + "/" + UndoFileName(ns.st_ino);
  place->lockPath = place->log + ".lock";
  if (auto failed = EnsureFolder(place->folder)) return *failed;
  // The lock file goes when its holder lets go, so a holder checks that the file it locked is
  // still the one of that name.
  for (;;) {
    UniqueFd fd(::open(place->lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) return SystemFailure("打开", place->lockPath, errno);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::unique_ptr<UndoFile>();
      return SystemFailure("锁定", place->lockPath, errno);
    }
    struct stat locked {
    }, named{};
    if (::fstat(fd.Get(), &locked) != 0) return SystemFailure("读取", place->lockPath, errno);
    if (::lstat(place->lockPath.c_str(), &named) == 0 && named.st_ino == locked.st_ino &&
        named.st_dev == locked.st_dev) {
      place->lock = std::move(fd);
      return std::unique_ptr<UndoFile>(new UndoFile(std::move(place)));
    }
  }
}

UndoFile::UndoFile(std::unique_ptr<Place> place) : place_(std::move(place)) {}

UndoFile::~UndoFile() {
  ::unlink(place_->lockPath.c_str());
  place_->lock.Reset();
}

Result<std::string> UndoFile::Read() const {
  UniqueFd fd(::open(place_->log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) return std::string();
    return SystemFailure("读取", place_->log, errno);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return SystemFailure("读取", place_->log, errno);
  if (!S_ISREG(info.st_mode) || !OwnerOnly(info) || info.st_size > kLargestLog) {
    return Failure(Format("%s 不是本程序写入的文件", {place_->log}));
  }
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemFailure("读取", place_->log, errno);
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kLargestLog)) {
      return Failure(Format("%s 不是本程序写入的文件", {place_->log}));
    }
  }
  return text;
}

Fault UndoFile::Write(std::string_view text) {
  const std::string temporary = place_->log + ".new";
  ::unlink(temporary.c_str());
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return SystemFailure("写入", temporary, errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.Get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return SystemFailure("写入", temporary, error);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemFailure("写入", temporary, error);
  }
  fd.Reset();
  if (::rename(temporary.c_str(), place_->log.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemFailure("写入", place_->log, error);
  }
  return SyncFolder(place_->folder);
}

bool UndoFile::AnyLog() const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(place_->folder, error)) {
    if (entry.path().extension() == ".undo") return true;
  }
  // A folder that cannot be read may hold one.
  return static_cast<bool>(error);
}

Fault UndoFile::Remove() {
  if (::unlink(place_->log.c_str()) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return SystemFailure("删除", place_->log, errno);
  }
  return SyncFolder(place_->folder);
}

}  // namespace tervane
