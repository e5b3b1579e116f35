// Raw bytes into a real control server on loopback: whatever a local program sends, the server
// answers or closes the connection, never hangs on a client that has stopped sending, and goes on
// answering the owner. Runs of bytes are written short so that long heads, bodies and trailers fit
// in small seed files: 0xFF, k, c stands for (k + 1) * 1024 copies of byte c.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/control_server.h"
#include "integration/support/loopback.h"

namespace {

using namespace std::chrono_literals;

// The token the seeds carry: 64 times 'f'.
const std::string kToken(64, 'f');

class IdleSession final : public tervane::SessionControl {
 public:
  tervane::Fault Start(std::string_view) override { return tervane::Failure("no network here"); }
  tervane::Fault Stop() override { return std::nullopt; }
  tervane::StatusRecord Status() const override { return {}; }
};

class IdleCore final : public tervane::CoreControl {
 public:
  bool Running() const override { return false; }
  int HTTPPort() const override { return 0; }
  std::string Traffic() const override { return R"({"up":0,"down":0})"; }
  std::string Observation() const override { return "{}"; }
};

struct Server {
  IdleSession session;
  IdleCore core;
  tervane::ControlHandler handler{kToken, session, core};
  std::unique_ptr<tervane::ControlServer> server;

  Server() {
    auto listened = tervane::ControlServer::Listen(0, handler);
    if (!listened) {
      std::cerr << listened.failure().text() << "\n";
      std::abort();
    }
    server = std::move(listened).value();
    server->Start([](tervane::Fault) {});
  }
};

std::string Expand(std::string_view input) {
  constexpr std::size_t kMost = 2 * 1024 * 1024;
  std::string bytes;
  for (std::size_t i = 0; i < input.size() && bytes.size() < kMost; ++i) {
    if (static_cast<unsigned char>(input[i]) == 0xFF && i + 2 < input.size()) {
      const std::size_t count = (static_cast<unsigned char>(input[i + 1]) + 1u) * 1024u;
      bytes.append(std::min(count, kMost - bytes.size()), input[i + 2]);
      i += 2;
    } else {
      bytes += input[i];
    }
  }
  return bytes;
}

// Sends `bytes`, ends the sending side and reads until the server closes. What the server answers
// is not judged here; that it ends the connection within the limit is.
bool SendAndSeeClosed(std::uint16_t port, const std::string& bytes, std::string* reply) {
  const int fd = tervane::testing::ConnectLoopback(port);
  if (fd < 0) return false;
  if (bytes.empty()) ::shutdown(fd, SHUT_WR);
  std::size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool closed = false;
  char chunk[16384];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd events{fd, POLLIN, 0};
    if (sent < bytes.size()) events.events |= POLLOUT;
    if (::poll(&events, 1, 100) < 0) break;
    if (events.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) {
        closed = true;
        break;
      }
      if (reply) reply->append(chunk, static_cast<std::size_t>(got));
    }
    if ((events.revents & POLLOUT) && sent < bytes.size()) {
      const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      // A server that has answered and stopped reading may refuse the rest: that is a close too.
      if (put < 0) {
        sent = bytes.size();
      } else {
        sent += static_cast<std::size_t>(put);
      }
      if (sent == bytes.size()) ::shutdown(fd, SHUT_WR);
    }
  }
  ::close(fd);
  return closed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Server server;
  const std::uint16_t port = server.server->Port();
  const std::string bytes = Expand({reinterpret_cast<const char*>(data), size});
  if (!SendAndSeeClosed(port, bytes, nullptr)) {
    std::cerr << "the server kept a finished client's connection open\n";
    std::abort();
  }
  // The owner is still answered.
  const std::string status = "POST /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                             "\r\nConnection: close\r\nContent-Length: 19\r\n\r\n"
                             R"({"method":"status"})";
  std::string reply;
  if (!SendAndSeeClosed(port, status, &reply) || reply.rfind("HTTP/1.1 200 OK\r\n", 0) != 0) {
    std::cerr << "the server stopped answering: " << reply << "\n";
    std::abort();
  }
  return 0;
}
