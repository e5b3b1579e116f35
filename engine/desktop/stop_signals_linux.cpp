/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of a callback on an ordinary thread. The handler
 * writes the signal's number into a pipe; a watcher thread reads it and runs the callback, which
 * may therefore lock and allocate. Destruction puts the earlier handlers back before it ends the
 * thread and closes the pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "desktop/stop_signals.h"

namespace tervane {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The write end of the self-pipe: a signal handler may do nothing more than write a byte to it.
volatile sig_atomic_t gPipeWrite = -1;

extern "C" void OnSignal(int signal) {
  // The write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  if (gPipeWrite >= 0) {
    [[maybe_unused]] const auto ignored = ::write(gPipeWrite, &byte, 1);
  }
  errno = saved;
}

class LinuxStopSignals final : public StopSignals {
 public:
  explicit LinuxStopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    // Both ends are non-blocking: a full pipe cannot stall the handler, and the watcher's inner
    // read loop ends on an empty pipe and goes back to poll.
    if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) pipe_ = {-1, -1};
    gPipeWrite = pipe_[1];
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    watcher_ = std::thread([this] { Watch(); });
  }

  ~LinuxStopSignals() override {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      ::sigaction(kSignals[i], &previous_[i], nullptr);
    gPipeWrite = -1;
    stopping_ = true;
    if (pipe_[1] >= 0) {
      // Zero is no signal's number, so this byte ends the poll without a call to onStop_.
      const unsigned char wake = 0;
      [[maybe_unused]] const auto ignored = ::write(pipe_[1], &wake, 1);
    }
    if (watcher_.joinable()) watcher_.join();
    for (int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  void Watch() {
    while (!stopping_ && pipe_[0] >= 0) {
      pollfd fd{pipe_[0], POLLIN, 0};
      if (::poll(&fd, 1, -1) < 0 && errno != EINTR) return;
      unsigned char byte = 0;
      while (::read(pipe_[0], &byte, 1) == 1) {
        if (byte != 0 && !stopping_) onStop_();
      }
    }
  }

  std::function<void()> onStop_;
  std::array<int, 2> pipe_{-1, -1};
  std::array<struct sigaction, kSignals.size()> previous_{};
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace

std::unique_ptr<StopSignals> StopSignals::Install(std::function<void()> onStop) {
  return std::make_unique<LinuxStopSignals>(std::move(onStop));
}

}  // namespace tervane
