// The forwarder's limits over a socketpair "device", against a scripted SOCKS5 server on loopback
// that can be made to stall, answer late or end its UDP associations. For TCP the NAT addresses
// are moved to loopback (listener on 127.0.0.1, NAT peer 127.0.0.2), so that the test can stand in
// for the kernel and open the translated connection to the listener itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/tun/checksum.h"
#include "desktop/tun/forwarder.h"
#include "desktop/tun/packet.h"
#include "integration/support/tun_v2ray.h"

namespace tervane::tun {
namespace {

using namespace std::chrono_literals;
using namespace tervane::tun::testing;
using Bytes = std::vector<std::uint8_t>;

const Endpoint kApp4{IpAddress::V4(198, 18, 0, 1), 40000};
const Endpoint kRemote4{IpAddress::V4(192, 0, 2, 7), 7};

sockaddr_in Loopback(std::uint32_t host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

// A SOCKS5 server without authentication. Silent: takes connections and never answers. Otherwise
// it answers UDP ASSOCIATE (after `answerDelay`) with a relay of its own that echoes each datagram,
// header and all (so the reply names the destination as its source), and ends every control
// connection on CloseControls. CONNECT is refused, unless `connectOnFirstBytes`: then it is
// granted only once bytes have followed the request, and answered with "world".
class ScriptedSocks {
 public:
  struct Script {
    bool silent = false;
    std::chrono::milliseconds answerDelay{0};
    bool connectOnFirstBytes = false;
  };

  explicit ScriptedSocks(Script script) : script_(script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    relay_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto address = Loopback(INADDR_LOOPBACK, 0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1024);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    address = Loopback(INADDR_LOOPBACK, 0);
    ::bind(relay_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(relay_, reinterpret_cast<sockaddr*>(&address), &length);
    relayPort_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedSocks() {
    stop_ = true;
    Wake();
    thread_.join();
    for (const auto& control : controls_) ::close(control.fd);
    ::close(listener_);
    ::close(relay_);
    ::close(wake_);
  }

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  int associations() const { return associations_.load(); }
  // What followed the last granted CONNECT request before the server answered it.
  std::string firstBytes() const {
    std::lock_guard lock(firstBytesMutex_);
    return firstBytes_;
  }
  void CloseControls() {
    closeControls_ = true;
    Wake();
  }

 private:
  struct Control {
    int fd;
    Bytes received;
    std::chrono::steady_clock::time_point arrived;
    bool answered = false;
  };
  // Greeting (3 bytes) and a request for an IPv4 address (10 bytes).
  static constexpr std::size_t kRequestLength = 3 + 10;

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

  void Run() {
    std::uint8_t buffer[65536];
    while (!stop_) {
      if (closeControls_.exchange(false)) {
        for (const auto& control : controls_) ::close(control.fd);
        controls_.clear();
      }
      std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {relay_, POLLIN, 0}};
      for (const auto& control : controls_) fds.push_back({control.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          controls_.push_back({fd, {}, std::chrono::steady_clock::now()});
          ++connections_;
        }
      }
      if (fds[2].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto n = ::recvfrom(relay_, buffer, sizeof buffer, 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n > 0) {
          ::sendto(relay_, buffer, static_cast<std::size_t>(n), 0,
                   reinterpret_cast<sockaddr*>(&from), fromLength);
        }
      }
      // Connections accepted just now were not polled yet.
      const std::size_t polled = fds.size() - 3;
      for (std::size_t i = 0; i < controls_.size(); ++i) {
        Control& control = controls_[i];
        if (i < polled && (fds[3 + i].revents & POLLIN)) {
          const auto n = ::recv(control.fd, buffer, sizeof buffer, 0);
          if (n > 0) control.received.insert(control.received.end(), buffer, buffer + n);
        }
        Answer(control);
      }
    }
  }

  void Answer(Control& control) {
    if (script_.silent || control.answered || control.received.size() < kRequestLength) return;
    if (std::chrono::steady_clock::now() - control.arrived < script_.answerDelay) return;
    const bool associate = control.received[4] == 3;
    if (!associate && script_.connectOnFirstBytes) {
      if (control.received.size() == kRequestLength) return;
      control.answered = true;
      {
        std::lock_guard lock(firstBytesMutex_);
        firstBytes_.assign(control.received.begin() + kRequestLength, control.received.end());
      }
      const std::uint8_t granted[] = {5, 0, 5, 0,   0,   1,   127, 0,  0,
                                      1, 0, 0, 'w', 'o', 'r', 'l', 'd'};
      ::send(control.fd, granted, sizeof granted, MSG_NOSIGNAL);
      return;
    }
    control.answered = true;
    const std::uint8_t reply[] = {5,
                                  0,
                                  5,
                                  static_cast<std::uint8_t>(associate ? 0 : 7),  // CONNECT: refused
                                  0,
                                  1,
                                  127,
                                  0,
                                  0,
                                  1,
                                  static_cast<std::uint8_t>(relayPort_ >> 8),
                                  static_cast<std::uint8_t>(relayPort_)};
    ::send(control.fd, reply, sizeof reply, MSG_NOSIGNAL);
    if (associate) ++associations_;
  }

  Script script_;
  int listener_ = -1;
  int relay_ = -1;
  int wake_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t relayPort_ = 0;
  std::vector<Control> controls_;  // the server thread's own
  std::atomic<int> connections_{0};
  std::atomic<int> associations_{0};
  std::atomic<bool> closeControls_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex firstBytesMutex_;
  std::string firstBytes_;
  std::thread thread_;
};

class TunForwarderLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (forwarder_) forwarder_->Stop();
    forwarder_.reset();
    device_.reset();
    if (appSide_ >= 0) ::close(appSide_);
  }

  // A handshake limit short enough for a test, and the NAT on loopback addresses. The scripted
  // server answers greeting and request together, so every connection dials its own.
  static ForwarderSettings Settings() {
    ForwarderSettings settings;
    settings.socksHandshakeTimeout = 300ms;
    settings.socksPool.size = 0;
    settings.addresses.local4 = IpAddress::V4(127, 0, 0, 1);
    settings.addresses.peer4 = IpAddress::V4(127, 0, 0, 2);
    return settings;
  }

  void StartForwarder(std::uint16_t socksPort, const ForwarderSettings& settings) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    appSide_ = pair[0];
    device_ = PacketDeviceFromDescriptor(pair[1], "pair");
    forwarder_ = std::make_unique<Forwarder>(device_, socksPort, counters_, settings);
    ASSERT_FALSE(forwarder_->Start());
  }

  void Write(const Bytes& packet) {
    ASSERT_EQ(::send(appSide_, packet.data(), packet.size(), 0),
              static_cast<ssize_t>(packet.size()));
  }

  // The next packet the forwarder writes and its parse (empty info for ICMP); none after `limit`.
  std::optional<std::pair<Bytes, PacketInfo>> Read(std::chrono::milliseconds limit = 5s) {
    pollfd in{appSide_, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Bytes packet(kLargestPacket);
    const auto n = ::recv(appSide_, packet.data(), packet.size(), 0);
    if (n <= 0) return std::nullopt;
    packet.resize(static_cast<std::size_t>(n));
    const auto parsed = ParsePacket(packet);
    return std::make_pair(packet, parsed.ok() ? parsed.info : PacketInfo{});
  }

  // Opens a TCP connection through the forwarder as the app would, standing in for the kernel:
  // the app's SYN goes in, and the translated SYN's source (the NAT peer and port) connects to
  // the listener. The descriptor, with a receive limit against a hang; -1 on failure.
  int ConnectThroughListener() {
    if (!Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s)) return -1;
    const auto listenPort = forwarder_->Stats().listenPort4;
    Write(BuildTcpSegment(kApp4, {IpAddress::V4(203, 0, 113, 5), 443}, tcp_flag::kSyn, 1000, 0));
    // The translated SYN, from the NAT peer to the listener (loopback addresses, which the parser
    // refuses: read as bytes of a 20-byte IPv4 header and the TCP ports).
    const auto syn = Read();
    if (!syn) return -1;
    const Bytes& bytes = syn->first;
    EXPECT_GE(bytes.size(), 40u);
    if (bytes.size() < 40) return -1;
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 20), (Bytes{127, 0, 0, 2, 127, 0, 0, 1}));
    EXPECT_EQ(LoadBe16(bytes.data() + 22), listenPort);
    const std::uint16_t natPort = LoadBe16(bytes.data() + 20);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const timeval bound{20, 0};  // against a hang only
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    auto from = Loopback(0x7f000002, natPort);
    auto to = Loopback(INADDR_LOOPBACK, listenPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ADD_FAILURE() << std::strerror(errno);
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static Bytes Udp(const Endpoint& from, const Endpoint& to, const std::string& text) {
    Bytes packet;
    BuildUdpPacket(from, to, Bytes(text.begin(), text.end()), packet);
    return packet;
  }

  static std::string Payload(const std::pair<Bytes, PacketInfo>& packet) {
    const auto& [bytes, info] = packet;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(info.payloadOffset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(info.length));
  }

  static bool IsPortUnreachableFor(const Bytes& icmp, const Bytes& datagram) {
    return icmp.size() >= 28 + datagram.size() && icmp[9] == 1 && icmp[20] == 3 && icmp[21] == 3 &&
           std::equal(datagram.begin(), datagram.end(), icmp.begin() + 28);
  }

  // One datagram from the app's port `port` and its echo's payload ("" without one).
  std::string RoundTrip(std::uint16_t port, const std::string& text) {
    Write(Udp({kApp4.address, port}, kRemote4, text));
    const auto reply = Read();
    if (!reply || reply->second.transport != Transport::Udp) return "";
    EXPECT_EQ(reply->second.source, kRemote4);
    EXPECT_EQ(reply->second.destination, (Endpoint{kApp4.address, port}));
    return Payload(*reply);
  }

  TrafficCounters counters_;
  std::shared_ptr<TunDevice> device_;
  std::unique_ptr<Forwarder> forwarder_;
  int appSide_ = -1;
};

TEST_F(TunForwarderLimitsTest, TcpConnectionWhoseSocksHandshakeStallsIsReset) {
  ScriptedSocks socks({.silent = true});
  StartForwarder(socks.port(), Settings());
  const int fd = ConnectThroughListener();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);

  char byte = 0;
  errno = 0;
  const auto n = ::recv(fd, &byte, 1, 0);
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(error, ECONNRESET) << std::strerror(error);
  EXPECT_EQ(socks.connections(), 1);
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().tcpConnections == 0; }, 5s));
}

// The app's first bytes follow the request without waiting for the server's reply: a server that
// answers only once it has them still carries the connection.
TEST_F(TunForwarderLimitsTest, AppBytesGoOnBeforeTheSocksReply) {
  ScriptedSocks socks({.connectOnFirstBytes = true});
  StartForwarder(socks.port(), Settings());
  const int fd = ConnectThroughListener();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);

  char answer[5] = {};
  const auto n = ::recv(fd, answer, sizeof answer, MSG_WAITALL);
  ::close(fd);
  ASSERT_EQ(n, 5) << std::strerror(errno);
  EXPECT_EQ(std::string(answer, 5), "world");
  EXPECT_EQ(socks.firstBytes(), "hello");
}

TEST_F(TunForwarderLimitsTest, UdpFlowWhoseSocksHandshakeStallsGetsPortUnreachable) {
  ScriptedSocks socks({.silent = true});
  StartForwarder(socks.port(), Settings());
  const Bytes first = Udp(kApp4, kRemote4, "first");
  const Bytes second = Udp(kApp4, kRemote4, "second");
  Write(first);
  Write(second);
  // Every datagram held while the association was being set up is answered.
  for (const Bytes* datagram : {&first, &second}) {
    const auto reply = Read(20s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(IsPortUnreachableFor(reply->first, *datagram));
  }
  EXPECT_EQ(socks.connections(), 1);
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 0; }, 5s));
}

TEST_F(TunForwarderLimitsTest, FlowsBeyondTheCapGetPortUnreachable) {
  ScriptedSocks socks({});
  ForwarderSettings settings = Settings();
  settings.maxUdpFlows = 2;
  StartForwarder(socks.port(), settings);
  EXPECT_EQ(RoundTrip(41000, "one"), "one");
  EXPECT_EQ(RoundTrip(41001, "two"), "two");
  const Bytes third = Udp({kApp4.address, 41002}, kRemote4, "three");
  Write(third);
  const auto reply = Read();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(IsPortUnreachableFor(reply->first, third));
  EXPECT_EQ(socks.associations(), 2);
  // The flows within the cap carry on.
  EXPECT_EQ(RoundTrip(41000, "one again"), "one again");
  EXPECT_EQ(forwarder_->Stats().udpFlows, 2u);
}

TEST_F(TunForwarderLimitsTest, FlowEndsWhenSocksInClosesItsControlConnection) {
  ScriptedSocks socks({});
  StartForwarder(socks.port(), Settings());
  EXPECT_EQ(RoundTrip(41000, "before"), "before");
  EXPECT_EQ(forwarder_->Stats().udpFlows, 1u);
  socks.CloseControls();
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 0; }, 5s));
  // The next datagram of the same pair opens a new association.
  EXPECT_EQ(RoundTrip(41000, "after"), "after");
  EXPECT_EQ(socks.associations(), 2);
}

// Many flows set up at once: every reply reaches the flow whose association it came through.
TEST_F(TunForwarderLimitsTest, ManyFlowsAtOnceEachGetTheirOwnReplies) {
  ScriptedSocks socks({});
  StartForwarder(socks.port(), Settings());
  constexpr std::uint16_t kFlows = 200;
  constexpr std::uint16_t kFirstPort = 42000;
  for (std::uint16_t i = 0; i < kFlows; ++i) {
    Write(Udp({kApp4.address, static_cast<std::uint16_t>(kFirstPort + i)}, kRemote4,
              "flow " + std::to_string(i)));
  }
  std::vector<std::string> replies(kFlows);
  for (int received = 0; received < kFlows; ++received) {
    const auto reply = Read();
    ASSERT_TRUE(reply) << received << " replies";
    ASSERT_EQ(reply->second.transport, Transport::Udp);
    const std::uint16_t port = reply->second.destination.port;
    ASSERT_TRUE(port >= kFirstPort && port < kFirstPort + kFlows) << port;
    replies[port - kFirstPort] = Payload(*reply);
  }
  for (std::uint16_t i = 0; i < kFlows; ++i) EXPECT_EQ(replies[i], "flow " + std::to_string(i));
  EXPECT_EQ(socks.associations(), kFlows);
  EXPECT_EQ(forwarder_->Stats().udpFlows, kFlows);
}

// Datagrams that arrive while the association is being set up go out first, in order, and those
// that follow keep their place behind them.
TEST_F(TunForwarderLimitsTest, DatagramsKeepTheirOrderAcrossTheAssociationSetUp) {
  ScriptedSocks socks({.answerDelay = 200ms});
  StartForwarder(socks.port(), Settings());
  constexpr int kCount = 200;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      Write(Udp(kApp4, kRemote4, std::to_string(i)));
      // Spread over the set-up: the first ones wait for the association, the rest find it ready.
      if (i < 20) std::this_thread::sleep_for(15ms);
    }
  });
  std::vector<int> echoed;
  while (echoed.size() < kCount) {
    const auto reply = Read();
    if (!reply) break;
    if (reply->second.transport == Transport::Udp) echoed.push_back(std::stoi(Payload(*reply)));
  }
  writer.join();
  // While setting up, a flow holds up to 32 datagrams; none of these is dropped for that.
  ASSERT_EQ(echoed.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(echoed[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(socks.associations(), 1);
}

}  // namespace
}  // namespace tervane::tun
