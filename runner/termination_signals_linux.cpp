/*
 * Moves signals onto the event loop: the handler writes one byte into a socket pair, and a
 * notifier on the other end runs the callback.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>

#include "termination_signals.h"

namespace tervane::runner {
namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
std::array<int, 2> signalPipe{-1, -1};

void forwardSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

void watchTerminationSignals(QObject* owner, std::function<void()> onRequest) {
  if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0,
                                        signalPipe.data()) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [request = std::move(onRequest)] {
    // Empties the socket, or the notifier would fire again. Signals that arrive close together may
    // merge into one request; the non-blocking read ends the loop.
    char bytes[16];
    while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
    }
    request();
  });
  // Handlers go in last, when the descriptors they use exist.
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace tervane::runner
