// The engine program as the app starts it: a bootstrap file, a loopback port, a parent process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "cmd/control_server.h"
#include "platform/descriptors.h"
#include "support/engine_process.h"
#include "support/idle_flood.h"

namespace tervane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kEngine = TERVANE_ENGINE_PATH;

// A stand-in for the app: any process the test owns and can end.
class FakeApp {
 public:
  // Sleeps far longer than a test takes, so it ends only when the test ends it.
  explicit FakeApp(const fs::path& scratch) : process_({"/bin/sleep", "600"}, scratch) {}
  pid_t pid() const { return process_.pid(); }
  void Die() {
    // The wait after the kill matters: a killed process keeps its pid until its parent collects it
    // and could still look alive to a check by pid.
    process_.Signal(SIGKILL);
    process_.Wait(5s);
  }

 private:
  ChildProcess process_;
};

class EngineProgram : public ::testing::Test {
 protected:
  fs::path Bootstrap() const { return scratch_.path() / "bootstrap.json"; }

  // Starts an engine on a fresh port and waits for its listener; `ulimit` (options of the shell's
  // command) sets its descriptor limits first.
  std::unique_ptr<ChildProcess> StartEngine(pid_t parent, const std::string& ulimit = "") {
    port_ = FreeLoopbackPort();
    token_ = RandomToken();
    WriteBootstrap(Bootstrap(), token_, port_, parent);
    std::vector<std::string> argv{kEngine, "--bootstrap", Bootstrap().string()};
    if (!ulimit.empty()) {
      argv = {"/bin/bash", "-c",          "ulimit " + ulimit + " && exec \"$0\" \"$@\"",
              kEngine,     "--bootstrap", Bootstrap().string()};
    }
    auto engine = std::make_unique<ChildProcess>(argv, scratch_.path());
    EXPECT_TRUE(WaitForListener(port_, 5s));
    return engine;
  }

  std::optional<HttpReply> Exchange(const std::string& request) {
    // A fresh connection for each call, so a reply that closes its connection has no effect on the
    // next request.
    HttpConnection connection(port_);
    if (!connection.Send(request)) return std::nullopt;
    return connection.Read(5s);
  }

  // A fixture member outlives the locals of the test body, so the directory is still there while
  // the processes started in it are being ended.
  ScratchDir scratch_;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(EngineProgram, CommandLineOutcomes) {
  // The version is printed although the bootstrap path does not exist: that option must not be
  // acted on.
  auto version =
      RunToEnd({kEngine, "--version", "--bootstrap", "/does/not/matter"}, scratch_.path());
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "tervane-desktop/1\n");

  // An unknown option exits with 2 and an error output naming the valid options; a missing
  // bootstrap file below exits with 1.
  auto bad = RunToEnd({kEngine, "--token", "x"}, scratch_.path());
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("bootstrap"), std::string::npos);
  EXPECT_NE(bad.err.find("version"), std::string::npos);

  auto none = RunToEnd({kEngine}, scratch_.path());
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "missing private bootstrap file\n");
}

TEST_F(EngineProgram, StartUpRefusalsKeepTheFile) {
  FakeApp app(scratch_.path());
  const auto gone =
      std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/true"}, scratch_.path());
  // Noted before the wait, after which the process has ended and the pid stands for an app that is
  // gone.
  const pid_t gonePid = gone->pid();
  gone->Wait(5s);

  struct Case {
    std::string token;
    long long port;
    long long parent;
    std::string err;
  };
  // Each row breaks one rule: a token of 63 characters where 64 are needed, a port below 1024, a
  // parent below 2. The last row has valid values and so gets as far as the check for a living
  // parent.
  const Case cases[] = {
      {RandomToken().substr(1), 40000, app.pid(), "invalid bootstrap values\n"},
      {RandomToken(), 1023, app.pid(), "invalid bootstrap values\n"},
      {RandomToken(), 40000, 1, "invalid bootstrap values\n"},
      {RandomToken(), 40000, gonePid, "parent app no longer exists\n"},
  };
  for (const auto& c : cases) {
    WriteBootstrap(Bootstrap(), c.token, c.port, c.parent);
    // Uses the form with one dash and "=", while the other tests pass two dashes and a separate
    // value; both must be accepted.
    auto exited = RunToEnd({kEngine, "-bootstrap=" + Bootstrap().string()}, scratch_.path());
    EXPECT_EQ(exited.code, 1);
    EXPECT_EQ(exited.err, c.err);
    EXPECT_TRUE(fs::exists(Bootstrap()));
  }

  // Removed first because creating a link fails when the path exists. The expected text speaks of
  // the file and not of its values, so the refusal comes before any value is judged.
  fs::remove(Bootstrap());
  fs::create_symlink("/etc/hostname", Bootstrap());
  auto link = RunToEnd({kEngine, "--bootstrap", Bootstrap().string()}, scratch_.path());
  EXPECT_EQ(link.code, 1);
  EXPECT_EQ(link.err, "invalid bootstrap file\n");
}

TEST_F(EngineProgram, ATakenPortIsFatalAfterTheFileIsGone) {
  FakeApp app(scratch_.path());
  auto first = StartEngine(app.pid());
  // The first engine has deleted its own file, so the path is free again. The token is new and the
  // parent alive, which leaves the port as the only reason to fail.
  WriteBootstrap(Bootstrap(), RandomToken(), port_, app.pid());
  auto second = RunToEnd({kEngine, "--bootstrap", Bootstrap().string()}, scratch_.path());
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("listen tcp 127.0.0.1:" + std::to_string(port_)), std::string::npos)
      << second.err;
  // Unlike the refusals, which keep the file, this failure comes after the values were accepted
  // and the file was deleted.
  EXPECT_FALSE(fs::exists(Bootstrap()));
}

TEST_F(EngineProgram, ServesTheControlInterfaceAndEndsOnTermination) {
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());
  // No wait is needed: the file goes before the engine listens, and StartEngine has already seen
  // the listener.
  EXPECT_FALSE(fs::exists(Bootstrap())) << "the engine deletes its bootstrap file";

  auto status = Exchange(RpcRequest(token_, R"({"method":"status"})"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(status->body, R"({"result":{"available":true,"protocolVersion":1,"startedAt":0,)"
                          R"("state":"disconnected"}})"
                          "\n");
  EXPECT_NE(status->headers.find("content-type: application/json"), std::string::npos);
  EXPECT_NE(status->headers.find("cache-control: no-store"), std::string::npos);

  auto get =
      Exchange("GET /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\n\r\n");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 401);
  EXPECT_EQ(get->body, "unauthorized\n");
  EXPECT_NE(get->headers.find("cache-control: no-store"), std::string::npos);

  // The same call with the right token is refused once it carries an Origin header, as browsers
  // send for pages.
  auto origin = Exchange(RpcRequest(token_, R"({"method":"status"})", "Origin: http://x\r\n"));
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->status, 401);

  // 1,048,576 filler characters plus the JSON around them put the body just above 1 MiB. The token
  // is right, so the answer is an invalid request and not a refusal.
  const std::string huge = R"({"method":"status","profile":")" + std::string(1 << 20, 'x') + "\"}";
  auto oversized = Exchange(RpcRequest(token_, huge));
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->status, 400);
  EXPECT_EQ(oversized->body, "invalid request\n");

  // The profile is JSON text inside a JSON string, hence the escaped quotes; the engine decodes it
  // a second time to reach the mode.
  auto connect =
      Exchange(RpcRequest(token_, R"({"method":"connect","profile":"{\"mode\":\"x\"}"})"));
  ASSERT_TRUE(connect);
  // A profile the engine refuses never reaches the network changes. (Without a default route the
  // physical interface lookup, which comes first, is what refuses.)
  const bool refusedProfile =
      connect->body.find(R"("error":"未知模式 \"x\"")") != std::string::npos;
  const bool noRoute = connect->body.find(R"("error":"未找到默认网络接口")") != std::string::npos;
  EXPECT_TRUE(refusedProfile || noRoute) << connect->body;
  EXPECT_NE(connect->body.find(R"("state":"disconnected")"), std::string::npos);

  // Two calls on one kept-alive connection.
  HttpConnection kept(port_);
  ASSERT_TRUE(kept.Send(RpcRequest(token_, R"({"method":"traffic"})")));
  auto first = kept.Read(5s);
  ASSERT_TRUE(first);
  // The traffic result is a string holding JSON, so its quotes arrive escaped, while the port
  // below is a plain number.
  EXPECT_EQ(first->body, "{\"result\":\"{\\\"up\\\":0,\\\"down\\\":0}\"}\n");
  ASSERT_TRUE(kept.Send(RpcRequest(token_, R"({"method":"httpPort"})")));
  auto second = kept.Read(5s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "{\"result\":0}\n");

  // The kept-alive connection is still open here and must not delay the stop or turn it into an
  // error.
  engine->Signal(SIGTERM);
  auto exited = engine->Wait(10s);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code, 0) << exited->err;
  EXPECT_EQ(exited->err, "");
  EXPECT_FALSE(Accepts(port_));
}

TEST_F(EngineProgram, StalledClientsAreCutOffAndDoNotBlockOthers) {
  // The program serves with the default limits. Every stall begins at once, so the waits overlap
  // and the test lasts about the longest limit; each wait allows its limit twice over, and a
  // second more, for a loaded machine.
  const ServerLimits limits;
  const auto cutOffWithin = [](std::chrono::milliseconds limit) { return 2 * limit + 1s; };
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());

  HttpConnection silent(port_);   // sends nothing at all
  HttpConnection partial(port_);  // starts a request and never finishes its headers
  ASSERT_TRUE(partial.Send("POST /rpc HTTP/1.1\r\nHost: x\r\n"));
  HttpConnection slowBody(port_);  // complete headers, body never arrives
  ASSERT_TRUE(slowBody.Send("POST /rpc HTTP/1.1\r\nAuthorization: Bearer " + token_ +
                            "\r\nContent-Length: 100\r\n\r\n{"));
  // A kept-alive connection that goes quiet after its first call.
  HttpConnection idle(port_);
  ASSERT_TRUE(idle.Send(RpcRequest(token_, R"({"method":"status"})")));
  ASSERT_TRUE(idle.Read(cutOffWithin(limits.readRequest)));

  auto status = Exchange(RpcRequest(token_, R"({"method":"status"})"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);

  EXPECT_TRUE(silent.WaitClosed(cutOffWithin(limits.readHeader)));
  EXPECT_TRUE(partial.WaitClosed(cutOffWithin(limits.readHeader)));
  EXPECT_TRUE(idle.WaitClosed(cutOffWithin(limits.idle)));
  EXPECT_TRUE(slowBody.WaitClosed(cutOffWithin(limits.readRequest)));
}

TEST_F(EngineProgram, APartialRequestHeadDoesNotHurtTheShutdown) {
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());
  const std::string partialHead = "POST /rpc HTTP/1.1\r\nHost: x\r\n";
  {
    // The scope closes the connection with its head unfinished before the next call is made.
    HttpConnection closed(port_);
    ASSERT_TRUE(closed.Send(partialHead));
  }
  auto status = Exchange(RpcRequest(token_, R"({"method":"status"})"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);

  HttpConnection open(port_);
  ASSERT_TRUE(open.Send(partialHead));
  // The open head can no longer be completed, so the engine has to give up on it by itself to exit
  // within the wait.
  engine->Signal(SIGTERM);
  auto exited = engine->Wait(15s);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code, 0) << exited->err;
  EXPECT_EQ(exited->err, "");
}

// A raw client that can end its connection in the ways a broken client does.
class RawClient {
 public:
  // The order matters to the random test, which casts 0, 1 or 2 to this type; a new value needs a
  // wider range there.
  enum class End { kClose, kReset, kHalfClose };

  explicit RawClient(std::uint16_t port) : fd_(ConnectLoopback(port)) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
      // show up as EPIPE in errno, which the caller checks, and not as a signal that would end the
      // test program.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Ends the connection; after a half close, reads until the server closes. False when the server
  // keeps a half-closed connection open past `limit`.
  bool Finish(End end, std::chrono::milliseconds limit) {
    if (end == End::kReset) {
      // Lingering switched on with zero seconds makes the close send a reset and drop unsent data,
      // instead of ending the connection in order.
      const linger abort{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (end != End::kHalfClose) {
      ::close(fd_);
      // Keeps the destructor from closing the number again, which by then may belong to another
      // descriptor.
      fd_ = -1;
      return true;
    }
    ::shutdown(fd_, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + limit;
    char sink[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      // Replies still arriving are read and dropped. A result of 0 is the server's close and a
      // negative one a reset; both count as closed. The 50 ms slices let the loop notice its limit
      // on a silent connection.
      if (::poll(&p, 1, 50) > 0 && ::recv(fd_, sink, sizeof sink, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_;
};

// Hundreds of requests cut off at random points and ended in random ways, several at a time: the
// engine keeps serving and still shuts down cleanly (also with cut-off heads pending at the end).
TEST_F(EngineProgram, TruncatedRequestsLeaveTheEngineServing) {
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());
  // Covers valid calls, an unknown method, a body that is no object, a wrong token, two calls in
  // one write, a wrong verb, a chunked body and bytes that are not HTTP. The chunk size is
  // hexadecimal: 13 stands for the 19 bytes of {"method":"status"}.
  const std::vector<std::string> requests = {
      RpcRequest(token_, R"({"method":"status"})"),
      RpcRequest(token_, R"({"method":"traffic"})"),
      RpcRequest(token_, R"({"method":"httpPort"})"),
      RpcRequest(token_, R"({"method":"observation"})"),
      RpcRequest(token_, R"({"method":"noSuchMethod"})"),
      RpcRequest(token_, "null"),
      RpcRequest(token_, R"({"method":"status","params":{}})"),
      RpcRequest(std::string(64, 'f'), R"({"method":"status"})"),
      RpcRequest(token_, R"({"method":"status"})") + RpcRequest(token_, R"({"method":"traffic"})"),
      "GET /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token_ + "\r\n\r\n",
      "POST /rpc HTTP/1.1\r\nAuthorization: Bearer " + token_ +
          "\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n{\"method\":\"status\"}\r\n0\r\n\r\n",
      "\x16\x03\x01\x02\xa5\x01\x01\x01 not http\r\n\r\n",
  };
  // The fixed seed repeats the same choices in each run, though the timing between the two
  // processes still varies.
  std::mt19937 random(20240611);
  auto pick = [&random](std::size_t bound) {
    // Gives 0 to bound - 1. The bound must be at least 1, since 0 - 1 wraps around to the largest
    // size.
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };

  constexpr int kRounds = 15;
  constexpr int kPerRound = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kPerRound; ++i) {
      const std::string& request = requests[pick(requests.size())];
      // The added 1 makes both ends possible: nothing sent at all, or the whole request.
      const std::size_t cut = pick(request.size() + 1);
      auto client = std::make_unique<RawClient>(port_);
      // The kept part goes out in up to three pieces.
      std::size_t sent = 0;
      for (int piece = 0; piece < 3 && sent < cut; ++piece) {
        // With a cut of 10 the first piece is 1 to 10 bytes, say 4; the second 1 to 6, say 2; the
        // third takes the remaining 4. The loop condition keeps the bound for pick above 0.
        const std::size_t size = piece == 2 ? cut - sent : 1 + pick(cut - sent);
        if (!client->Send(std::string_view(request).substr(sent, size))) {
          // The engine may answer and close before the rest of a request it has judged arrives.
          ASSERT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
          break;
        }
        sent += size;
      }
      clients.push_back(std::move(client));
    }
    // All 20 connections of the round are open by now; they end in another order than they were
    // opened.
    std::shuffle(clients.begin(), clients.end(), random);
    for (auto& client : clients) {
      const auto end = static_cast<RawClient::End>(pick(3));
      EXPECT_TRUE(client->Finish(end, 5s)) << "a half-closed connection stayed open";
    }
  }

  auto status = Exchange(RpcRequest(token_, R"({"method":"status"})"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // The full body is compared to show that no cut-off request has changed the engine's state.
  EXPECT_EQ(status->body, R"({"result":{"available":true,"protocolVersion":1,"startedAt":0,)"
                          R"("state":"disconnected"}})"
                          "\n");

  // Heads cut off and left open when the stop comes.
  std::vector<std::unique_ptr<RawClient>> pending;
  for (int i = 0; i < 5; ++i) {
    const std::string& request = requests[pick(requests.size())];
    pending.push_back(std::make_unique<RawClient>(port_));
    // The cut falls before the blank line that ends the head, so no head is complete; with a cut
    // of 0 the connection has sent nothing.
    ASSERT_TRUE(pending.back()->Send(request.substr(0, pick(request.find("\r\n\r\n")))));
  }
  engine->Signal(SIGTERM);
  auto exited = engine->Wait(20s);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code, 0) << exited->err;
  EXPECT_EQ(exited->err, "");
}

TEST_F(EngineProgram, EndsWhenTheAppDies) {
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());
  // The engine itself gets no signal: it has to notice the loss of its parent and then stop as
  // usual, with exit code 0.
  app.Die();
  auto exited = engine->Wait(10s);
  ASSERT_TRUE(exited) << "the engine outlived its app";
  EXPECT_EQ(exited->code, 0) << exited->err;
  EXPECT_FALSE(Accepts(port_));
}

TEST_F(EngineProgram, AnInterruptRunsTheSameShutdownWithACallInFlight) {
  FakeApp app(scratch_.path());
  auto engine = StartEngine(app.pid());
  HttpConnection open(port_);
  ASSERT_TRUE(open.Send(RpcRequest(token_, R"({"method":"status"})")));
  // The reply is read before the signal, so the interrupt finds a kept-alive connection with no
  // request outstanding, which the engine must close as it exits.
  ASSERT_TRUE(open.Read(5s));
  engine->Signal(SIGINT);
  auto exited = engine->Wait(10s);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code, 0) << exited->err;
  EXPECT_TRUE(open.WaitClosed(2s));
}

// The soft descriptor limit of a running process, from /proc.
long SoftDescriptorLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    long soft = 0;
    fields >> soft;
    return soft;
  }
  return -1;
}

// How many descriptors a running process holds, from /proc.
int OpenDescriptors(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

// A local program keeping 1,100 idle connections open (reopening each the engine closes) must not
// lock the owner out: with the usual soft limit of 1,024 the engine raises it to the hard limit at
// its start, and with a hard limit of 1,024 too, idle connections without the token are capped.
// The owner's calls get their replies, and a connect gets the session's own answer rather than a
// failure to open a descriptor.
TEST_F(EngineProgram, AFloodOfIdleConnectionsLeavesTheOwnerServed) {
  RaiseDescriptorLimit();  // this test's own end of 1,100 connections
  struct Case {
    const char* label;
    std::string ulimit;
    bool raised;
  };
  const Case cases[] = {
      {"soft limit 1,024 below a higher hard limit", "-S -n 1024", true},
      {"soft and hard limit 1,024", "-n 1024", false},
  };
  for (const auto& c : cases) {
    FakeApp app(scratch_.path());
    auto engine = StartEngine(app.pid(), c.ulimit);
    const long soft = SoftDescriptorLimit(engine->pid());
    if (c.raised) {
      EXPECT_GT(soft, 1024) << c.label;
    } else {
      EXPECT_EQ(soft, 1024) << c.label;
    }
    IdleFlood flood(port_, 1100);
    std::this_thread::sleep_for(1s);  // the flood is fully open, and its first connections cut off

    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < 10; ++i) {
      const auto started = std::chrono::steady_clock::now();
      const auto status = Exchange(RpcRequest(token_, R"({"method":"status"})"));
      slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
      ASSERT_TRUE(status) << c.label;
      EXPECT_EQ(status->status, 200) << c.label;
    }
    // The capped idle connections, the descriptors held back for calls and the engine's own.
    const int held = OpenDescriptors(engine->pid());
    EXPECT_LT(held, 64 + 32 + 64) << c.label;
    const auto connect =
        Exchange(RpcRequest(token_, R"({"method":"connect","profile":"{\"mode\":\"x\"}"})"));
    ASSERT_TRUE(connect) << c.label;
    EXPECT_NE(connect->body.find(R"("error":)"), std::string::npos) << connect->body;
    EXPECT_EQ(connect->body.find("Too many open files"), std::string::npos) << connect->body;
    std::cout << c.label << ": slowest status of 10 under the flood "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
              << " ms, flood connections closed by the engine " << flood.reopened()
              << ", descriptors held " << held << "\n";
    engine->Signal(SIGTERM);
    const auto exited = engine->Wait(10s);
    ASSERT_TRUE(exited) << c.label;
    EXPECT_EQ(exited->code, 0) << c.label << ": " << exited->err;
  }
}

}  // namespace
}  // namespace tervane::testing
