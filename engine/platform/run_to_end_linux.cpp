// Linux: posix_spawnp (safe in a threaded process), one pipe shared by standard output and error so
// their order is kept, the child in its own process group so that a time-out kills everything it
// started, and a pidfd to notice its exit without polling.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/run_to_end.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace tervane {
namespace {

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

Result<ProgramRun> RunToEnd(const ProgramCall& call, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;

  std::array<int, 2> outPipe{-1, -1};
  if (::pipe2(outPipe.data(), O_CLOEXEC) != 0) return Failure("pipe: " + SystemErrorText(errno));
  UniqueFd outRead(outPipe[0]);
  UniqueFd outWrite(outPipe[1]);
  // Only our end reads without blocking; the child writes as it would to any pipe.
  ::fcntl(outRead.Get(), F_SETFL, ::fcntl(outRead.Get(), F_GETFL) | O_NONBLOCK);
  // Standard input is a socket so that writing to a child that has gone away yields EPIPE
  // (send with MSG_NOSIGNAL) instead of a SIGPIPE for the whole engine.
  UniqueFd inParent;
  UniqueFd inChild;
  if (!call.input.empty()) {
    std::array<int, 2> pair{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0) {
      return Failure("socketpair: " + SystemErrorText(errno));
    }
    inParent.Reset(pair[0]);
    inChild.Reset(pair[1]);
    ::shutdown(inChild.Get(), SHUT_WR);
  }

  SpawnSetup setup;
  if (call.input.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions, inChild.Get(), 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.Get(), 2);
  // Nothing else the engine holds open (its control listener above all) reaches the program, even
  // a descriptor some library opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = call.program.native();
  std::vector<char*> argv;
  argv.reserve(call.args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  outWrite.Reset();
  inChild.Reset();
  if (spawned != 0) return Failure(SystemErrorText(spawned));

  // Without a pidfd (very old kernels) the loop wakes every 20 ms to check for the exit.
  UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ProgramRun run;
  std::size_t written = 0;
  bool outputOpen = true;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      run.timedOut = true;
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (!exitFd.Valid()) wait = std::min(wait, std::chrono::milliseconds(20));

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (exitFd.Valid()) fds[count++] = {exitFd.Get(), POLLIN, 0};
    if (outputOpen) fds[count++] = {outRead.Get(), POLLIN, 0};
    if (inParent.Valid()) fds[count++] = {inParent.Get(), POLLOUT, 0};
    const int ready = ::poll(fds.data(), count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      run.lost = "poll: " + SystemErrorText(errno);
      break;
    }
    if (outputOpen) outputOpen = DrainAvailable(outRead.Get(), run.output);
    if (inParent.Valid()) {
      const ssize_t n = ::send(inParent.Get(), call.input.data() + written,
                               call.input.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Everything written, or the child stopped reading: close so it sees the end of input.
      if (written == call.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        inParent.Reset();
      }
    }
  }
  if (run.timedOut || !run.lost.empty()) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  // What the child wrote before it ended is already in the pipe.
  if (outputOpen) DrainAvailable(outRead.Get(), run.output);
  return run;
}

std::string EndText(const ProgramRun& run) {
  if (run.signal != 0) return std::string("signal: ") + ::strsignal(run.signal);
  return "exit status " + std::to_string(run.exitStatus);
}

}  // namespace tervane
