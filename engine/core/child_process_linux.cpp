// Child processes on Linux: fork + exec from one long-lived thread, because the parent-death
// signal fires when the thread that forked ends, not the process; stdin is a socket pair so that a
// child that stops reading cannot raise SIGPIPE in the engine.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "core/child_process.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace tervane {

namespace {

// Also the longest Feed and Collect wait in poll before they look at `stop_` again.
constexpr int kPollMs = 50;

// Runs jobs on one thread that lives as long as the process.
class SpawnThread {
 public:
  static SpawnThread& Get() {
    static SpawnThread* instance = new SpawnThread();  // never destroyed: it must outlive children
    return *instance;
  }

  template <class F>
  auto Run(F job) -> decltype(job()) {
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    {
      std::lock_guard lock(mu_);
      // std::function needs a copyable target and packaged_task is move-only, so the queue holds a
      // reference to the caller's local. The caller stays in get() until the result is set; an
      // exception thrown by `job` comes out there.
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  SpawnThread() {
    std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the lock so that other callers can queue meanwhile; the jobs themselves run
      // one after another.
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

// Everything below runs in the forked child before exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(pid_t parent, int input, int output, int errorReport, const char* path,
                            char* const* argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the engine ended before the line above took effect
  ::setpgid(0, 0);                          // a console interrupt is the engine's to handle
  // The signal mask and ignored signals survive exec, so both are reset here, or the program would
  // inherit the engine's choices.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
  // dup2 gives copies without close-on-exec, so descriptors 0 to 2 stay open across the exec.
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    const int error = errno;
    [[maybe_unused]] auto written = ::write(errorReport, &error, sizeof error);
    ::_exit(127);
  }
  // Nothing else the engine holds open (its control listener above all) may reach the core.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Used where the kernel refuses the call above. Descriptors are marked, not closed, because
    // `errorReport` must still work if execv fails.
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = 3; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execv(path, argv);
  const int error = errno;
  [[maybe_unused]] auto written = ::write(errorReport, &error, sizeof error);
  ::_exit(127);
}

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, UniqueFd input, UniqueFd output, std::string text) : pid_(pid) {
    // The threads start in the constructor's body, when the members they use already exist. Each
    // owns its descriptor through the lambda.
    writer_ = std::thread([this, in = std::move(input), body = std::move(text)]() mutable {
      Feed(std::move(in), body);
    });
    reader_ = std::thread([this, out = std::move(output)]() mutable { Collect(std::move(out)); });
  }

  ~LinuxChild() override {
    // The child is ended first, while both threads still serve it. `stop_` then releases a writer
    // whose input is not being read and a reader whose pipe is held open by a descendant of the
    // child.
    End(std::chrono::milliseconds(500));
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (reader_.joinable()) reader_.join();
  }

  std::optional<int> ExitCode() override {
    std::lock_guard lock(mu_);
    Reap(WNOHANG);
    return exitCode_;
  }

  Fault End(std::chrono::milliseconds grace) override {
    // Held through the whole grace period so that no other call reaps the child between a check
    // and a kill. Until it is reaped its pid cannot be reused, so the signals cannot reach another
    // process.
    std::lock_guard lock(mu_);
    if (Reap(WNOHANG)) return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < until) {
      if (Reap(WNOHANG)) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
      return Failure("结束代理核心进程: " + SystemErrorText(errno));
    }
    // Blocks until the killed child has been collected.
    Reap(0);
    return std::nullopt;
  }

  std::string Output() override { return output_.Text(ExitCode().has_value()); }

 private:
  // Collects the exit status; true once the child is gone. Caller holds mu_.
  bool Reap(int options) {
    // Once collected, the pid may belong to another process, so waitpid must not be called for it
    // again.
    if (exitCode_) return true;
    int status = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid_, &status, options);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
      // An exit with status 3 gives 3; an end by SIGKILL, signal 9, gives 137. With WNOHANG and a
      // running child, waitpid returns 0 and neither branch applies.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (done < 0) {
      exitCode_ = 128;  // not our child any more (reaped elsewhere); treat as ended
    }
    return exitCode_.has_value();
  }

  void Feed(UniqueFd input, const std::string& body) {
    std::size_t sent = 0;
    // A send may take only part of the text, so `sent` advances by what was accepted. An empty
    // body skips the loop, and the shutdown after it still gives the child its end of input.
    while (sent < body.size() && !stop_) {
      pollfd ready{input.Get(), POLLOUT, 0};
      if (::poll(&ready, 1, kPollMs) <= 0) continue;
      const ssize_t n =
          ::send(input.Get(), body.data() + sent, body.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;  // the child closed its input or ended
      }
    }
    ::shutdown(input.Get(), SHUT_WR);
  }

  void Collect(UniqueFd output) {
    char buffer[4096];
    for (;;) {
      pollfd ready{output.Get(), POLLIN, 0};
      const int polled = ::poll(&ready, 1, kPollMs);
      if (polled == 0) {
        // Checked only when the pipe is quiet, so output already waiting is read before the thread
        // stops.
        if (stop_) break;
        continue;
      }
      if (polled < 0 && errno == EINTR) continue;
      const ssize_t n = ::read(output.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output_.Append(buffer, static_cast<std::size_t>(n));
    }
    // Reached on every way out of the loop, so a later Text call need not wait its full second.
    output_.Finish();
  }

  const pid_t pid_;
  // Guards `exitCode_` and the reaping of `pid_`.
  std::mutex mu_;
  std::optional<int> exitCode_;
  std::atomic<bool> stop_{false};

  CollectedOutput output_;

  std::thread writer_;
  std::thread reader_;
};

struct Pipes {
  UniqueFd inputParent, inputChild, outputParent, outputChild, reportParent, reportChild;
};

Result<Pipes> MakePipes() {
  Pipes pipes;
  int pair[2];
  // Close-on-exec is set at creation, leaving no moment in which a fork on another thread could
  // pass these ends on to an unrelated program.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return Failure(SystemErrorText(errno));
  }
  pipes.inputParent.Reset(pair[0]);
  pipes.inputChild.Reset(pair[1]);
  if (::pipe2(pair, O_CLOEXEC) != 0) return Failure(SystemErrorText(errno));
  pipes.outputParent.Reset(pair[0]);
  pipes.outputChild.Reset(pair[1]);
  if (::pipe2(pair, O_CLOEXEC) != 0) return Failure(SystemErrorText(errno));
  pipes.reportParent.Reset(pair[0]);
  pipes.reportChild.Reset(pair[1]);
  return pipes;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> SpawnChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::string input) {
  auto made = MakePipes();
  if (!made) return made.failure();
  Pipes pipes = std::move(made).value();

  const std::string path = program.string();
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  // The pointers refer into `words`, which must not change from here on. All this is prepared
  // before the fork because the child may not allocate memory.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  const auto [pid, forkError] = SpawnThread::Get().Run([&]() -> std::pair<pid_t, int> {
    const pid_t forked = ::fork();
    if (forked == 0) {
      ExecChild(parent, pipes.inputChild.Get(), pipes.outputChild.Get(), pipes.reportChild.Get(),
                path.c_str(), argv.data());
    }
    // errno belongs to the thread, so it is read on the spawning thread and handed back with the
    // pid.
    return {forked, forked < 0 ? errno : 0};
  });
  if (pid < 0) return Failure(path + ": " + SystemErrorText(forkError));
  // The parent's copies of the child's ends must go: an open `reportChild` would keep the read
  // below waiting after a successful exec, and an open `outputChild` would hide the end of output
  // from Collect.
  pipes.inputChild.Reset();
  pipes.outputChild.Reset();
  pipes.reportChild.Reset();

  // The report pipe closes on a successful exec; otherwise it carries the child's errno.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(pipes.reportParent.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  // No bytes means the exec succeeded. A full int is the errno of a failed start, and that child
  // is reaped here because no LinuxChild will exist to do it.
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Failure(path + ": " + SystemErrorText(error));
  }
  return std::unique_ptr<ChildProcess>(new LinuxChild(
      pid, std::move(pipes.inputParent), std::move(pipes.outputParent), std::move(input)));
}

}  // namespace tervane
