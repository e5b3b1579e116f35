// A local program holding idle connections to a loopback port (header-only: the integration and
// e2e programs share it).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tervane::testing {

// A local program holding idle connections: it opens `count` of them and, as the engine closes
// one, opens another at once. Non-blocking, so a full accept queue never stalls it.
class IdleFlood {
 public:
  // `within` runs the flood's loop where its sockets belong (a network namespace, say).
  using Within = std::function<void(const std::function<void()>& work)>;
  IdleFlood(std::uint16_t port, int count, Within within = {})
      : port_(port), sockets_(static_cast<std::size_t>(count), -1) {
    thread_ = std::thread([this, within] {
      if (within) {
        within([this] { Run(); });
      } else {
        Run();
      }
    });
  }
  ~IdleFlood() {
    running_ = false;
    thread_.join();
    for (const int fd : sockets_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int reopened() const { return reopened_; }

 private:
  int Open() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }
  void Run() {
    std::vector<pollfd> polled(sockets_.size());
    while (running_) {
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (sockets_[i] < 0) sockets_[i] = Open();
        polled[i] = pollfd{sockets_[i], POLLIN, 0};
      }
      if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char byte;
        if (::recv(sockets_[i], &byte, 1, 0) > 0) continue;
        ::close(sockets_[i]);
        sockets_[i] = -1;
        ++reopened_;
      }
    }
  }

  std::uint16_t port_;
  std::vector<int> sockets_;
  std::atomic<bool> running_{true};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

}  // namespace tervane::testing
