// Execute on Linux: posix_spawnp (safe in a threaded process), one pipe shared by standard output
// and error so their order is kept, the child in its own process group so that a time-out kills
// everything it started, and a pidfd to notice its exit without polling.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "desktop/execute.h"

extern char** environ;

namespace tervane {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal: ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads whatever is available without blocking; returns false at end of file or on an error.
bool DrainAvailable(int fd, std::string& out) {
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

Result<std::string> Execute(const Command& c, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;

  std::array<int, 2> outPipe{-1, -1};
  if (::pipe2(outPipe.data(), O_CLOEXEC) != 0) {
    return CommandFailure(c, "pipe: " + ErrnoText(errno), "");
  }
  Fd outRead(outPipe[0]);
  Fd outWrite(outPipe[1]);
  // Only our end reads without blocking; the child writes as it would to any pipe.
  ::fcntl(outRead.get(), F_SETFL, ::fcntl(outRead.get(), F_GETFL) | O_NONBLOCK);
  // Standard input is a socket so that writing to a child that has gone away yields EPIPE
  // (send with MSG_NOSIGNAL) instead of a SIGPIPE for the whole engine.
  Fd inParent;
  Fd inChild;
  if (!c.Input.empty()) {
    std::array<int, 2> pair{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0) {
      return CommandFailure(c, "socketpair: " + ErrnoText(errno), "");
    }
    inParent.adopt(pair[0]);
    inChild.adopt(pair[1]);
    ::shutdown(inChild.get(), SHUT_WR);
  }

  SpawnSetup setup;
  if (c.Input.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions, inChild.get(), 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 2);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(c.Args.size() + 2);
  argv.push_back(const_cast<char*>(c.Name.c_str()));
  for (const auto& arg : c.Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, c.Name.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  outWrite.reset();
  inChild.reset();
  if (spawned != 0) return CommandFailure(c, "start: " + ErrnoText(spawned), "");

  // Without a pidfd (very old kernels) the loop wakes every 20 ms to check for the exit.
  Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::string output;
  std::size_t written = 0;
  bool outputOpen = true;
  bool timedOut = false;
  std::string watchFailure;  // set when the child can no longer be watched
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (exitFd.get() < 0) wait = std::min(wait, std::chrono::milliseconds(20));

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (exitFd.get() >= 0) fds[count++] = {exitFd.get(), POLLIN, 0};
    if (outputOpen) fds[count++] = {outRead.get(), POLLIN, 0};
    if (inParent.get() >= 0) fds[count++] = {inParent.get(), POLLOUT, 0};
    const int ready = ::poll(fds.data(), count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      watchFailure = "poll: " + ErrnoText(errno);
      break;
    }
    if (outputOpen) outputOpen = DrainAvailable(outRead.get(), output);
    if (inParent.get() >= 0) {
      const ssize_t n = ::send(inParent.get(), c.Input.data() + written, c.Input.size() - written,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Everything written, or the child stopped reading: close so it sees the end of input.
      if (written == c.Input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        inParent.reset();
      }
    }
  }
  if (timedOut || !watchFailure.empty()) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // What the child wrote before it ended is already in the pipe.
  if (outputOpen) DrainAvailable(outRead.get(), output);

  if (timedOut) return CommandFailure(c, TimeLimitFailure(limit), output);
  if (!watchFailure.empty()) return CommandFailure(c, watchFailure, output);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return CommandFailure(c, ExitText(status), output);
  }
  return output;
}

}  // namespace tervane
