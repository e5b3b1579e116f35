// The forwarder on a real TUN in a network namespace: the test's sockets, curl, the kernel's TCP
// stack, the forwarder and Debian's v2ray as "socks-in" all live in the client namespace; the
// destinations live in another namespace reached only through v2ray's marked direct outbound.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop/tun/device.h"
#include "desktop/tun/forwarder.h"
#include "e2e/support/tun_netns.h"
#include "integration/support/tun_v2ray.h"
#include "prerequisite.h"

namespace tervane::tun {
namespace {

using namespace std::chrono_literals;
using namespace tervane::tun::testing;

constexpr std::uint16_t kSocksPort = 10808;
const char* const kDestinations[] = {"192.0.2.80", "2001:db8::80"};

// A connected socket of the right family with 10-second send and receive time-outs, or -1.
int Open(const std::string& host, std::uint16_t port, int type) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = type;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  const int fd = ::socket(found->ai_family, type | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const bool ok = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until end of stream, `limit` bytes, or a failure (errno kept).
std::string Receive(int fd, std::size_t limit = SIZE_MAX) {
  std::string out;
  char buffer[65536];
  while (out.size() < limit) {
    const auto n = ::recv(fd, buffer, std::min(sizeof buffer, limit - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string Pattern(std::size_t size, int seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed) % 253);
  return out;
}

class TunForwarderE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TERVANE_REQUIRE(TunNetwork::MissingPrerequisite());
    network_ = std::make_unique<TunNetwork>();
    ASSERT_EQ(network_->failure(), "");
    v2ray_ = ChildProcess(
        {"ip", "netns", "exec", network_->client(), "/usr/bin/v2ray", "-config", "stdin:"},
        V2rayConfig(kSocksPort, "", kDirectMark));
    inClient_ = std::make_unique<InNamespace>(network_->client());
    ASSERT_TRUE(inClient_->ok());
    ASSERT_TRUE(WaitForTcpPort(kSocksPort, 10s)) << "v2ray did not start";
    baseline_ = ProcessResources();

    auto device = OpenTun(kAdapterName, kAdapterMtu);
    ASSERT_TRUE(device.ok()) << device.failure().text();
    device_ = device.value();
    EXPECT_EQ(device_->Name(), kAdapterName);
    // The forwarder starts before the adapter has addresses, as in the real session.
    forwarder_ = std::make_unique<Forwarder>(device_, kSocksPort, counters_);
    ASSERT_FALSE(forwarder_->Start());
    ASSERT_TRUE(network_->RouteIntoTun(device_->Name())) << network_->failure();
    ASSERT_TRUE(Eventually(
        [&] {
          return forwarder_->Stats().listenPort4 != 0 && forwarder_->Stats().listenPort6 != 0;
        },
        5s));
  }

  void TearDown() override {
    if (forwarder_) forwarder_->Stop();
    forwarder_.reset();
    if (device_) device_->Close();
    device_.reset();
    inClient_.reset();
    v2ray_ = ChildProcess();
    network_.reset();
  }

  void StopAll() {
    forwarder_->Stop();
    forwarder_.reset();
    device_->Close();
    device_.reset();
  }

  std::unique_ptr<TunNetwork> network_;
  ChildProcess v2ray_;
  std::unique_ptr<InNamespace> inClient_;
  TrafficCounters counters_;
  std::shared_ptr<TunDevice> device_;
  std::unique_ptr<Forwarder> forwarder_;
  ProcessResources baseline_;
};

TEST_F(TunForwarderE2eTest, TcpEchoBothFamiliesAndCountersMatchTheBytesMoved) {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  for (const char* host : kDestinations) {
    const int fd = Open(host, 7, SOCK_STREAM);
    ASSERT_GE(fd, 0) << host << ": " << std::strerror(errno);
    const std::string data = Pattern(3 << 20, host[0]);
    std::thread writer([&] {
      SendAll(fd, data);
      ::shutdown(fd, SHUT_WR);
    });
    const std::string echoed = Receive(fd);
    writer.join();
    ::close(fd);
    EXPECT_EQ(echoed.size(), data.size()) << host;
    EXPECT_TRUE(echoed == data) << host;
    sent += data.size();
    received += echoed.size();
  }
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().tcpConnections == 0; }, 10s));
  EXPECT_EQ(counters_.up.load(), sent);
  EXPECT_EQ(counters_.down.load(), received);
}

TEST_F(TunForwarderE2eTest, TwoHundredConcurrentConnections) {
  std::vector<int> sockets;
  for (int i = 0; i < 200; ++i) {
    const int fd = Open(kDestinations[i % 2], 7, SOCK_STREAM);
    ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
    sockets.push_back(fd);
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    ASSERT_TRUE(SendAll(sockets[i], "connection " + std::to_string(i) + ";"));
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const std::string want = "connection " + std::to_string(i) + ";";
    EXPECT_EQ(Receive(sockets[i], want.size()), want);
  }
  EXPECT_EQ(forwarder_->Stats().tcpConnections, 200u);
  EXPECT_GE(forwarder_->Stats().natEntries, 200u);
  for (const int fd : sockets) ::close(fd);
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().tcpConnections == 0; }, 10s));
}

// The forwarder sends the app's first bytes behind its request to "socks-in" without waiting for
// the reply; an app that sends its whole request and ends its side at once (before any reply can
// have come) still gets the whole answer.
TEST_F(TunForwarderE2eTest, RequestSentAndEndedAtOnceIsAnsweredInFull) {
  for (const char* host : kDestinations) {
    const int fd = Open(host, 7, SOCK_STREAM);
    ASSERT_GE(fd, 0) << host << ": " << std::strerror(errno);
    const std::string request = "GET / HTTP/1.0\r\nHost: example\r\n\r\n";
    ASSERT_TRUE(SendAll(fd, request)) << host;
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(Receive(fd), request) << host;
    ::close(fd);
  }
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().tcpConnections == 0; }, 10s));
}

TEST_F(TunForwarderE2eTest, RefusedDestinationIsAnsweredWithReset) {
  for (const char* host : kDestinations) {
    const int fd = Open(host, 9, SOCK_STREAM);  // nothing listens on port 9
    ASSERT_GE(fd, 0) << host;
    SendAll(fd, "hello?");
    char byte = 0;
    errno = 0;
    const auto n = ::recv(fd, &byte, 1, 0);
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(n, -1) << host;
    EXPECT_EQ(error, ECONNRESET) << host << ": " << std::strerror(error);
  }
}

// After the first new connection the forwarder keeps greeted connections to "socks-in" ready; the
// next ones send their request on those at once and v2ray carries them. None is kept once new
// connections are refused, and after that the pool serves again.
TEST_F(TunForwarderE2eTest, NewConnectionsGoOnGreetedConnectionsToTheCore) {
  const auto exchange = [](const char* host, int i) {
    const int fd = Open(host, 7, SOCK_STREAM);
    if (fd < 0) return std::string("connect: ") + std::strerror(errno);
    const std::string message = "new connection " + std::to_string(i) + " of a page";
    std::string echoed = SendAll(fd, message) ? Receive(fd, message.size()) : "send failed";
    ::close(fd);
    return echoed == message ? std::string() : host + (": " + echoed);
  };
  const std::size_t poolSize = SocksPoolLimits{}.size;
  ASSERT_EQ(exchange(kDestinations[0], 0), "");
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().socksPoolReady == poolSize; }, 5s));
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(exchange(kDestinations[i % 2], i), "") << i;
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().socksPoolReady == poolSize; }, 5s));

  forwarder_->ResetAndRefuse();
  EXPECT_EQ(forwarder_->Stats().socksPoolReady, 0u);
  forwarder_->Resume();
  ASSERT_TRUE(Eventually(
      [&] { return forwarder_->Stats().listenPort4 != 0 && forwarder_->Stats().listenPort6 != 0; },
      5s));
  for (int i = 21; i <= 24; ++i) EXPECT_EQ(exchange(kDestinations[i % 2], i), "") << i;
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().socksPoolReady == poolSize; }, 5s));
}

TEST_F(TunForwarderE2eTest, UdpEchoBothFamilies) {
  for (const char* host : kDestinations) {
    const int fd = Open(host, 7, SOCK_DGRAM);
    ASSERT_GE(fd, 0) << host;
    // The first datagram may race the association's set-up; the flow queues it, but allow a
    // second try all the same.
    std::string echoed;
    for (int attempt = 0; attempt < 2 && echoed.empty(); ++attempt) {
      ASSERT_EQ(::send(fd, "ping", 4, 0), 4);
      char buffer[64];
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) echoed.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(echoed, "ping") << host;
  }
  EXPECT_EQ(forwarder_->Stats().udpFlows, 2u);
}

// Many flows starting at once (a game lobby, a page's lookups), each with its own association set
// up while its first datagram waits, alongside new TCP connections. Debian's v2ray sometimes swaps
// the replies of two UDP associations set up at the same moment (on the straight SOCKS path just
// the same, as the latency benchmark's burst shows), so a flow's reply is checked to be one of the
// echoes; the integration tests check with a scripted server that each reply finds its own flow.
TEST_F(TunForwarderE2eTest, ManyUdpFlowsAndConnectionsAtOnceAreAllServed) {
  constexpr int kFlows = 100;
  constexpr int kConnections = 50;
  std::vector<int> flows;
  for (int i = 0; i < kFlows; ++i) {
    const int fd = Open(kDestinations[i % 2], 7, SOCK_DGRAM);
    ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
    flows.push_back(fd);
  }
  std::vector<int> connections;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = Open(kDestinations[i % 2], 7, SOCK_STREAM);
    ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
    connections.push_back(fd);
  }
  const auto message = [](const char* kind, int i) {
    return std::string(kind) + " " + std::to_string(i) + " of the burst";
  };
  for (int i = 0; i < kFlows; ++i) {
    const std::string text = message("flow", i);
    ASSERT_EQ(::send(flows[i], text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  for (int i = 0; i < kConnections; ++i) ASSERT_TRUE(SendAll(connections[i], message("tcp", i)));

  // A datagram may be lost on a loaded machine like on any network: ask again, a few times.
  std::vector<std::string> echoed(kFlows);
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (int i = 0; i < kFlows; ++i) {
      if (!echoed[i].empty()) continue;
      pollfd in{flows[i], POLLIN, 0};
      if (attempt > 0) {
        const std::string text = message("flow", i);
        ::send(flows[i], text.data(), text.size(), 0);
      }
      if (::poll(&in, 1, attempt == 0 ? 5000 : 2000) <= 0) continue;
      char buffer[128];
      const auto n = ::recv(flows[i], buffer, sizeof buffer, 0);
      if (n > 0) echoed[i].assign(buffer, static_cast<std::size_t>(n));
    }
  }
  for (int i = 0; i < kFlows; ++i) {
    EXPECT_TRUE(echoed[i].starts_with("flow ") && echoed[i].ends_with(" of the burst"))
        << i << ": " << echoed[i];
  }
  for (int i = 0; i < kConnections; ++i) {
    const std::string want = message("tcp", i);
    EXPECT_EQ(Receive(connections[i], want.size()), want) << i;
  }
  EXPECT_EQ(forwarder_->Stats().udpFlows, static_cast<std::size_t>(kFlows));
  for (const int fd : flows) ::close(fd);
  for (const int fd : connections) ::close(fd);
}

TEST_F(TunForwarderE2eTest, CurlReachesTheOtherNamespaceThroughTheTunnel) {
  const std::string folder = "/tmp/" + network_->client() + "-curl";
  std::filesystem::create_directories(folder);
  const auto fetch = [&](const std::string& url) {
    const std::string file = folder + "/out";
    std::filesystem::remove(file);
    const int status = TunNetwork::RunIn(
        network_->client(), {"curl", "-sS", "-g", "--max-time", "20", "-o", file, url});
    std::ifstream in(file, std::ios::binary);
    return std::make_pair(status, std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const auto [blobStatus, blob] = fetch("http://192.0.2.80/blob");
  EXPECT_EQ(blobStatus, 0);
  ASSERT_EQ(blob.size(), 1u << 20);
  for (std::size_t i = 0; i < blob.size(); i += 4099) {
    ASSERT_EQ(static_cast<unsigned char>(blob[i]), i % 251) << i;
  }
  // The destination sees the connection coming from the client's veth address: it crossed
  // v2ray's direct outbound, not the TUN.
  const auto [who4Status, who4] = fetch("http://192.0.2.80/whoami");
  EXPECT_EQ(who4Status, 0);
  EXPECT_NE(who4.find("10.77.0.1"), std::string::npos) << who4;
  const auto [who6Status, who6] = fetch("http://[2001:db8::80]/whoami");
  EXPECT_EQ(who6Status, 0);
  EXPECT_EQ(who6, "fd77::1");
  std::filesystem::remove_all(folder);
  EXPECT_GT(counters_.down.load(), 1u << 20);
}

TEST_F(TunForwarderE2eTest, StopWithConnectionsAndFlowsOpenLeavesNoThreadOrDescriptor) {
  std::vector<int> sockets;
  for (int i = 0; i < 10; ++i) {
    const int fd = Open(kDestinations[i % 2], 7, SOCK_STREAM);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "x"));
    ASSERT_EQ(Receive(fd, 1), "x");
    sockets.push_back(fd);
  }
  const int udp = Open(kDestinations[0], 7, SOCK_DGRAM);
  ASSERT_EQ(::send(udp, "u", 1, 0), 1);
  sockets.push_back(udp);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 1; }, 5s));
  ASSERT_EQ(forwarder_->Stats().tcpConnections, 10u);

  const auto started = std::chrono::steady_clock::now();
  StopAll();
  // A bound against a hang, not a speed check: a loaded machine may take its time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  for (const int fd : sockets) ::close(fd);
  EXPECT_TRUE(BackTo(baseline_));
  // The adapter is gone with its descriptor.
  EXPECT_NE(TunNetwork::RunIn(network_->client(), {"ip", "link", "show", "TervaneTUN"}), 0);
}

}  // namespace
}  // namespace tervane::tun
