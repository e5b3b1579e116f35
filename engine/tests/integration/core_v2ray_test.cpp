// The proxy core with Debian's real v2ray: started from a profile, carrying SOCKS5 and HTTP proxy
// traffic to a loopback server, refusing what it cannot do, and leaving no process behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/core_state.h"
#include "core/interface_lookup.h"
#include "core/local_ports.h"
#include "core/process_core.h"
#include "prerequisite.h"

namespace tervane {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using nlohmann::json;

// Children of this test process that run a core program.
int CoreChildren() {
  // Walks /proc and reads each entry's "stat" line; entries without one, and processes that vanish
  // during the walk, fail the read and are skipped.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name sits in parentheses and may itself hold spaces or a ')', so the last ')' ends it.
    // For "412 (v2ray) S 400 ..." open is 4 and close is 10: the name is the 5 characters from 5,
    // and the rest starts at 12 with the state and the parent's pid.
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> ppid;
    // Only direct children count. The state is not looked at, so a core that has exited but was
    // not yet reaped still counts as left behind.
    if (ppid == ::getpid() && (comm == "v2ray" || comm == "xray")) ++count;
  }
  return count;
}

// A loopback server: answers "GET" requests with "hello" and echoes everything else.
class LoopbackServer {
 public:
  // Port 0 lets the system choose. The acceptor listens once it is constructed, so a client may
  // connect before the thread reaches its first accept.
  LoopbackServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // Set before the waking connection is made: the accept it ends must already see the flag, or
    // Serve would block in the next accept and the join would hang.
    stop_ = true;
    PortAccepts(port());  // wakes the blocking accept
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Serves one connection at a time. The socket is local to the loop body, so each turn closes it,
  // which gives a client reading to the end its end of stream.
  void Serve() {
    for (;;) {
      boost::system::error_code error;
      tcp::socket peer(io_);
      acceptor_.accept(peer, error);
      if (error || stop_) return;
      std::array<char, 4096> buffer{};
      std::size_t got = peer.read_some(asio::buffer(buffer), error);
      if (error) continue;
      std::string request(buffer.data(), got);
      // An HTTP request may arrive in pieces: its whole head is read before the answer, since
      // closing with unread bytes would reset the connection under the answer.
      while (request.starts_with("G") && request.find("\r\n\r\n") == std::string::npos) {
        // A first piece as short as "G" also comes here, as it may be the start of "GET ". An echo
        // message starting with "G" would therefore wait for a blank line too.
        got = peer.read_some(asio::buffer(buffer), error);
        if (error) break;
        request.append(buffer.data(), got);
      }
      if (error) continue;
      if (request.starts_with("GET ")) {
        asio::write(peer,
                    asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
                                             "Connection: close\r\n\r\nhello")),
                    error);
      } else {
        asio::write(peer, asio::buffer(request), error);
      }
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads until the peer closes. End of stream arrives as an error and is the normal end, so the
// error is dropped and whatever came before it is returned.
std::string ReadAll(tcp::socket& socket) {
  std::string text;
  boost::system::error_code error;
  asio::read(socket, asio::dynamic_buffer(text), error);
  return text;
}

// SOCKS5 without authentication, CONNECT to 127.0.0.1:port, then one echo round trip.
std::string EchoThroughSocks(int socksPort, int port, const std::string& message) {
  // The calls without an error argument throw, so a broken connection fails the test by exception;
  // only refusals spelled out in the protocol come back as texts.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(socksPort)));
  // The explicit length keeps the final zero byte, at which a string built from the bare literal
  // would stop. The bytes are version 5, one method offered, and method 0 for no authentication.
  asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3)));
  std::array<unsigned char, 2> method{};
  asio::read(socket, asio::buffer(method));
  if (method[0] != 5 || method[1] != 0) return "bad method reply";
  // Version 5, CONNECT, a reserved zero and address type 1 (IPv4), then the address and the port,
  // high byte first: port 8080 is 0x1f90 and goes out as 31, 144.
  const std::array<unsigned char, 10> request = {5,
                                                 1,
                                                 0,
                                                 1,
                                                 127,
                                                 0,
                                                 0,
                                                 1,
                                                 static_cast<unsigned char>(port >> 8),
                                                 static_cast<unsigned char>(port & 0xff)};
  asio::write(socket, asio::buffer(request));
  // Ten bytes are a whole reply with an IPv4 address: 4 of prefix, 4 of address and 2 of port.
  // Bytes left unread here would turn up in front of the echo.
  std::array<unsigned char, 10> reply{};
  asio::read(socket, asio::buffer(reply));
  if (reply[1] != 0) return "connect refused";
  asio::write(socket, asio::buffer(message));
  // Sized to the message, so the read ends after exactly as many bytes as were sent and does not
  // depend on the connection closing.
  std::string echoed(message.size(), '\0');
  asio::read(socket, asio::buffer(echoed));
  return echoed;
}

std::string GetThroughHttpProxy(int httpPort, int port) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(httpPort)));
  const std::string target = "127.0.0.1:" + std::to_string(port);
  // The request line carries the full URL, from which a proxy learns the target. "Connection:
  // close" matters because ReadAll returns only when the connection ends.
  asio::write(socket, asio::buffer("GET http://" + target + "/probe HTTP/1.1\r\nHost: " + target +
                                   "\r\nConnection: close\r\n\r\n"));
  return ReadAll(socket);
}

// Direct mode without nodes: traffic goes straight to its target, so the tests using it need no
// proxy server beyond the core.
const std::string kDirect = R"({"mode":"direct","direction":"out","selected":"","nodes":[]})";

class CoreV2rayTest : public testing::Test {
 protected:
  void SetUp() override {
    TERVANE_REQUIRE(std::filesystem::exists("/usr/bin/v2ray") ? ""
                                                              : "Debian's v2ray is not installed");
  }
  // Runs after the test body's locals are gone, so it also catches a process that the destructor
  // of a CoreState failed to end.
  void TearDown() override { EXPECT_EQ(CoreChildren(), 0) << "a core process was left behind"; }
};

TEST_F(CoreV2rayTest, DirectModeCarriesSocksAndHttpThenStopsClean) {
  LoopbackServer server;
  CoreState state;
  auto socks = state.StartBound(kDirect, "lo", 0);
  ASSERT_TRUE(socks.ok()) << socks.failure().text();
  EXPECT_TRUE(state.Running());
  // Exactly one: a run of the same program made while starting must have ended and been reaped by
  // now.
  EXPECT_EQ(CoreChildren(), 1);

  EXPECT_EQ(EchoThroughSocks(*socks, server.port(), "ping through socks-in"),
            "ping through socks-in");
  const std::string response = GetThroughHttpProxy(state.HTTPPort(), server.port());
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
  EXPECT_TRUE(response.ends_with("hello")) << response;

  EXPECT_EQ(state.Traffic(), R"({"up":0,"down":0})");  // counted by the forwarder, not the core
  EXPECT_EQ(state.Observation(), R"({"current":"","delays":{}})");  // V2Ray has no prober report

  // Noted while the core runs, since HTTPPort() is 0 after the stop and the port's closing could
  // not be checked then.
  const int httpPort = state.HTTPPort();
  auto again = state.StartBound(kDirect, "lo", 0);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().text(), "引擎已在运行");
  EXPECT_TRUE(PortAccepts(*socks));  // the first core is untouched

  // The checks below follow without a wait, so Stop has to return only once the process is reaped
  // and both ports are closed.
  EXPECT_FALSE(state.Stop());
  EXPECT_FALSE(state.Running());
  EXPECT_EQ(state.HTTPPort(), 0);
  EXPECT_EQ(CoreChildren(), 0);
  EXPECT_FALSE(PortAccepts(*socks));
  EXPECT_FALSE(PortAccepts(httpPort));
}

TEST_F(CoreV2rayTest, TakenPortIsAStartFailureWithNothingLeft) {
  asio::io_context io;
  // Stays open for the whole test, so the port is truly in use when the core tries to bind it.
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const int taken = holder.local_endpoint().port();
  // The first port asked for is the taken one and later ones are free, so a single clash is enough
  // to fail the start.
  int picks = 0;
  CoreState state(
      std::make_unique<ProcessCoreLauncher>(),
      [&]() -> Result<int> { return picks++ == 0 ? taken : freePort(); }, LookupInterface);
  auto started = state.StartBound(kDirect, "lo", 0);
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(started.failure().text().starts_with("启动 Xray: ")) << started.failure().text();
  EXPECT_NE(started.failure().text().find("address already in use"), std::string::npos)
      << started.failure().text();
  EXPECT_FALSE(state.Running());
  EXPECT_EQ(CoreChildren(), 0);
}

TEST_F(CoreV2rayTest, RefusalsAndRejections) {
  // Nothing needs to listen at port 9: the start is expected to fail before any traffic flows.
  const json reality = {
      {"id", "r"}, {"name", "现实节点"}, {"type", "vless"},       {"server", "127.0.0.1"},
      {"port", 9}, {"uuid", "u"},        {"security", "reality"}, {"publicKey", "k"}};
  const json badCipher = {{"id", "s"},
                          {"name", "S"},
                          {"type", "ss"},
                          {"server", "127.0.0.1"},
                          {"port", 9},
                          {"password", "p"},
                          {"method", "bogus-cipher"}};
  struct Case {
    const char* label;
    std::string device;
    json node;
    std::string wantPrefix;
  };
  // The last row reuses the node with the bad cipher. Its failure names the device and not the
  // configuration, which shows that the interface is looked up before the core judges the profile.
  const Case cases[] = {
      {"REALITY on V2Ray", "lo", reality, "代理核心不支持 REALITY 节点 现实节点"},
      {"cipher the core rejects", "lo", badCipher, "加载 Xray 配置: "},
      {"unknown interface", "tervane-none0", badCipher, "No such device"},
  };
  for (const auto& c : cases) {
    CoreState state;
    // The braces around the node make a JSON array with one element, the form "nodes" has in a
    // profile.
    const json profile = {{"mode", "global"}, {"direction", "out"}, {"nodes", {c.node}}};
    auto started = state.StartBound(profile.dump(), c.device, 0);
    ASSERT_FALSE(started.ok()) << c.label;
    EXPECT_TRUE(started.failure().text().starts_with(c.wantPrefix))
        << c.label << ": " << started.failure().text();
    EXPECT_FALSE(state.Running()) << c.label;
    EXPECT_EQ(CoreChildren(), 0) << c.label;
  }
}

TEST_F(CoreV2rayTest, UnusableCoreProgramsAreCreateFailures) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("core-create-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes the file at the end of the statement. A program file still open
  // for writing could not be executed.
  std::ofstream(dir / "talker") << "#!/bin/sh\necho 'hello there'\n";
  // The literal is split because a hex escape takes all hex digits that follow: joined, the "E" of
  // "ELF" would become part of the escape.
  std::ofstream(dir / "garbage") << "\x7f"
                                    "ELF not really";
  for (const char* name : {"talker", "garbage"}) {
    // Without the execute permission both programs would fail with a permission error and not for
    // their content.
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }
  struct Case {
    const char* program;
    std::string want;
  };
  // The first program runs but prints no version, and its output is quoted without the line end.
  // The second cannot be executed at all, so the system's error follows its path.
  const Case cases[] = {
      {"talker", "创建 Xray: 无法识别代理核心的版本输出 \"hello there\""},
      {"garbage", "创建 Xray: " + (dir / "garbage").string() + ": Exec format error"},
  };
  for (const auto& c : cases) {
    const auto program = dir / c.program;
    CoreState state(std::make_unique<ProcessCoreLauncher>(
                        [program]() -> Result<std::filesystem::path> { return program; }),
                    freePort, LookupInterface);
    auto started = state.StartBound(kDirect, "lo", 0);
    ASSERT_FALSE(started.ok()) << c.program;
    EXPECT_EQ(started.failure().text(), c.want);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tervane
