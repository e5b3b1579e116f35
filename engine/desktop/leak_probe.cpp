// The probes of the self-check, made with ordinary unmarked sockets, so the system routes them as
// it routes any program's traffic.
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <random>

#include "desktop/leak_check.h"

namespace tervane {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// At most this many resolvers are asked (the system's and the previous ones together).
constexpr std::size_t kResolverProbes = 4;

std::optional<asio::ip::address> AddressOf(std::string_view text) {
  error_code ec;
  auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address;
}

// Connecting a UDP socket sends nothing; it only makes the system pick the route and with it
// the source address.
RoutePath RouteTo(asio::io_context& io, const asio::ip::address& to, std::uint16_t port) {
  asio::ip::udp::socket socket(io);
  error_code ec;
  socket.open(to.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), ec);
  if (ec) return RoutePath::kNone;
  socket.connect({to, port}, ec);
  // Any failure to connect, such as an unreachable network, is reported as no route.
  if (ec) return RoutePath::kNone;
  const auto local = socket.local_endpoint(ec);
  if (ec) return RoutePath::kNone;
  return PathOfSource(local.address().to_string());
}

// Sends one query and runs the io_context until a matching reply, a socket error or the timeout.
// The handlers hold references to the locals here, so run() must have finished them before this
// returns.
bool Answers(asio::io_context& io, const asio::ip::address& resolver, std::string_view name,
             std::chrono::milliseconds timeout) {
  asio::ip::udp::socket socket(io);
  error_code ec;
  socket.open(resolver.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), ec);
  // A connected UDP socket takes datagrams from this resolver only, and lets a port-unreachable
  // message surface as a receive error.
  if (!ec) socket.connect({resolver, 53}, ec);
  if (ec) return false;
  const auto id = static_cast<std::uint16_t>(std::random_device{}());
  const std::vector<std::uint8_t> query = DnsQuery(id, name);
  socket.send(asio::buffer(query), 0, ec);
  if (ec) return false;

  bool answered = false;
  std::array<std::uint8_t, 1500> reply{};
  asio::steady_timer deadline(io, timeout);
  std::function<void()> receive = [&] {
    socket.async_receive(asio::buffer(reply), [&](error_code failed, std::size_t size) {
      if (failed) {  // refused (port unreachable) or closed at the deadline
        deadline.cancel();
        return;
      }
      // A datagram that does not match is dropped and the wait goes on; the timer is not
      // restarted, so the timeout covers all receives together.
      if (!AnswersQuery(id, reply.data(), size)) return receive();
      answered = true;
      deadline.cancel();
    });
  };
  deadline.async_wait([&](error_code cancelled) {
    // Closing the socket completes the pending receive with an error; its handler does not start
    // another, so run() can return.
    if (!cancelled) socket.close();
  });
  receive();
  // An io_context that has run out of work stays stopped; without restart() the run for the next
  // probe would return at once.
  io.restart();
  io.run();
  return answered;
}

bool Connects(asio::io_context& io, const asio::ip::address& to, std::uint16_t port,
              std::chrono::milliseconds timeout) {
  asio::ip::tcp::socket socket(io);
  bool established = false;
  asio::steady_timer deadline(io, timeout);
  socket.async_connect({to, port}, [&](error_code failed) {
    // Without this cancel, run() would go on until the timer expired, even after a quick connect.
    deadline.cancel();
    established = !failed;
  });
  deadline.async_wait([&](error_code cancelled) {
    if (!cancelled) socket.close();
  });
  io.restart();
  io.run();
  return established;
}

}  // namespace

LeakChecks RunLeakChecks(const SystemResolvers& resolvers, const LeakCheckTargets& targets) {
  asio::io_context io;
  LeakChecks checks;

  std::vector<ResolverProbe> probes;
  // The probes run one after another: with a 2 s timeout, four silent resolvers take about 8 s
  // before the other checks start.
  for (const auto& text : ResolversToProbe(resolvers, kResolverProbes)) {
    ResolverProbe probe{text};
    // An address that does not parse stays in the list as kNone and unanswered, so the first entry
    // is still the first resolver when the verdict is formed.
    if (const auto address = AddressOf(text)) {
      probe.path = RouteTo(io, *address, 53);
      if (probe.path != RoutePath::kNone) {
        probe.answered = Answers(io, *address, targets.lookupName, targets.timeout);
      }
    }
    probes.push_back(std::move(probe));
  }
  checks.dns = DnsVerdict(probes);

  const auto ipv6 = AddressOf(targets.ipv6Destination);
  // For IPv6 only the choice of route is examined; no packet goes to the destination.
  checks.ipv6 = Ipv6Verdict(ipv6 ? RouteTo(io, *ipv6, targets.tcpPort) : RoutePath::kNone);

  const auto tcp = AddressOf(targets.tcpDestination);
  if (!tcp) {
    checks.tcp = TcpVerdict(RoutePath::kNone, false);
  } else {
    const RoutePath path = RouteTo(io, *tcp, targets.tcpPort);
    // The connection is tried only when the route enters the tunnel, so an outside path gives
    // "direct" without waiting for a connect.
    const bool established =
        path == RoutePath::kTunnel && Connects(io, *tcp, targets.tcpPort, targets.timeout);
    checks.tcp = TcpVerdict(path, established);
  }
  return checks;
}

}  // namespace tervane
