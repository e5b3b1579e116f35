// The control server on a loopback port, driven by raw HTTP clients: partial requests, shutdown
// while requests are being read, and a shutdown that misses its deadline with a call running.
#include "cmd/control_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "support/engine_process.h"

namespace tervane {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;

const std::string kToken(64, 'c');
const std::string kStatusReply =
    R"({"result":{"available":true,"protocolVersion":1,"startedAt":0,"state":"disconnected"}})"
    "\n";

// A session whose Status() can be held inside the call until the test lets it go, and whose
// Start() can be made to throw.
class GatedSession final : public SessionControl {
 public:
  // Throws as a session does that cannot create a thread.
  Fault Start(std::string_view) override {
    if (throwOnStart) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    return std::nullopt;
  }
  Fault Stop() override { return std::nullopt; }
  StatusRecord Status() const override {
    std::unique_lock lock(mutex_);
    if (gated_) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !gated_; });
      returned_ = true;
    }
    return {};
  }

  void Gate() {
    std::lock_guard lock(mutex_);
    gated_ = true;
  }
  void WaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    gated_ = false;
    changed_.notify_all();
  }
  bool Returned() const {
    std::lock_guard lock(mutex_);
    return returned_;
  }

  std::atomic<bool> throwOnStart = false;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool gated_ = false;
  mutable bool entered_ = false;
  mutable bool returned_ = false;
};

class IdleCore final : public CoreControl {
 public:
  bool Running() const override { return false; }
  int HTTPPort() const override { return 0; }
  std::string Traffic() const override { return R"({"up":0,"down":0})"; }
  std::string Observation() const override { return "{}"; }
};

std::string Request(const std::string& body) {
  return testing::RpcRequest(kToken, body);
}
const std::string kStatusRequest = Request(R"({"method":"status"})");

class ControlServerTest : public ::testing::Test {
 protected:
  void Serve(ServerLimits limits) {
    auto listened = ControlServer::Listen(0, handler_, limits);
    ASSERT_TRUE(listened) << listened.failure().text();
    server_ = std::move(listened).value();
    port_ = server_->Port();
    server_->Start([](Fault) {});
  }

  // A status call on a fresh connection.
  std::optional<testing::HttpReply> Status() {
    HttpConnection connection(port_);
    if (!connection.Send(kStatusRequest)) return std::nullopt;
    return connection.Read(5s);
  }

  GatedSession session_;
  IdleCore core_;
  ControlHandler handler_{kToken, session_, core_};
  std::unique_ptr<ControlServer> server_;
  std::uint16_t port_ = 0;
};

// A request head cut off by the client, closed at once or left open while the server stops: the
// server goes on serving and its shutdown ends cleanly (the head is cut off at its time limit).
TEST_F(ControlServerTest, PartialRequestHeadsThenCloseOrStop) {
  const std::string partialHead = "POST /rpc HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* label;
    bool closeFirst;
    bool callAfter;
  };
  const Case cases[] = {
      {"closed, then a call, then stop", true, true},
      {"closed, then stop", true, false},
      {"left open while stopping", false, true},
  };
  // The call after the partial head also lets the server take in the head before the shutdown.
  for (const auto& c : cases) {
    Serve(ServerLimits{300ms, 1s, 60s});
    std::optional<HttpConnection> partial(std::in_place, port_);
    ASSERT_TRUE(partial->Send(partialHead)) << c.label;
    if (c.closeFirst) partial.reset();
    if (c.callAfter) {
      const auto reply = Status();
      ASSERT_TRUE(reply) << c.label;
      EXPECT_EQ(reply->body, kStatusReply) << c.label;
    }
    EXPECT_EQ(server_->Shutdown(10s), std::nullopt) << c.label;
    if (partial) {
      EXPECT_TRUE(partial->WaitClosed(1s)) << c.label;
    }
    server_.reset();
  }
}

// Bytes that are not HTTP get a plain 400 and the connection is closed; the server keeps serving.
TEST_F(ControlServerTest, NotHttpIsRefusedAndServingGoesOn) {
  Serve(ServerLimits{});
  HttpConnection garbage(port_);
  ASSERT_TRUE(garbage.Send("\x16\x03\x01\x02\x00 hello\r\n\r\n"));
  const auto refused = garbage.Read(5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_TRUE(garbage.WaitClosed(5s));
  const auto reply = Status();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, kStatusReply);
  EXPECT_EQ(server_->Shutdown(10s), std::nullopt);
}

// The body limit applies only to admitted requests: a refused request is refused as such whatever
// its length, and an admitted one over the limit is invalid whether its length is declared or not.
TEST_F(ControlServerTest, OversizedBodiesAreInvalidOnlyOnceAdmitted) {
  Serve(ServerLimits{});
  const std::string over(kControlBodyLimit + 1, 'x');
  std::ostringstream chunk;
  chunk << std::hex << over.size() << "\r\n" << over << "\r\n0\r\n\r\n";
  const std::string wrongToken(64, 'd');
  struct Case {
    const char* label;
    const std::string& token;
    bool chunked;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"declared length, admitted", kToken, false, 400, "invalid request\n"},
      {"declared length, wrong token", wrongToken, false, 401, "unauthorized\n"},
      {"chunked, admitted", kToken, true, 400, "invalid request\n"},
      {"chunked, wrong token", wrongToken, true, 401, "unauthorized\n"},
  };
  for (const auto& c : cases) {
    const std::string head =
        "POST /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + c.token + "\r\n";
    // The declared length goes without its body: the reply must not wait for it.
    const std::string request =
        c.chunked ? head + "Transfer-Encoding: chunked\r\n\r\n" + chunk.str()
                  : head + "Content-Length: " + std::to_string(over.size()) + "\r\n\r\n";
    HttpConnection connection(port_);
    ASSERT_TRUE(connection.Send(request)) << c.label;
    const auto reply = connection.Read(5s);
    ASSERT_TRUE(reply) << c.label;
    EXPECT_EQ(reply->status, c.status) << c.label;
    EXPECT_EQ(reply->body, c.body) << c.label;
    EXPECT_TRUE(connection.WaitClosed(5s)) << c.label;
  }
  EXPECT_EQ(server_->Shutdown(10s), std::nullopt);
}

// A chunked body may end in trailer fields, which no client of this interface sends: they are
// refused, and so is a chunk line or trailer past the head limit, however long it grows (a field
// past 64 KiB once threw out of the parser and ended the engine).
TEST_F(ControlServerTest, TrailersAndOverlongChunkLinesAreInvalid) {
  Serve(ServerLimits{});
  const std::string head = "POST /rpc HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string body = R"({"method":"status"})";
  const std::string chunk = "13\r\n" + body + "\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"no trailer", head + chunk + "0\r\n\r\n", 200},
      {"a small trailer", head + chunk + "0\r\nX-After: 1\r\n\r\n", 400},
      {"a trailer field of 70,000 bytes",
       head + chunk + "0\r\nX-After: " + std::string(70000, 'a') + "\r\n\r\n", 400},
      {"many short trailer fields",
       head + chunk + "0\r\n" +
           [] {
             std::string fields;
             for (int i = 0; i < 2000; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
             return fields;
           }() +
           "\r\n",
       400},
      {"a chunk extension past the limit",
       head + "13;x=" + std::string(kControlHeadLimit, 'e') + "\r\n" + body + "\r\n0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    HttpConnection connection(port_);
    ASSERT_TRUE(connection.Send(c.request)) << c.label;
    const auto reply = connection.Read(5s);
    ASSERT_TRUE(reply) << c.label;
    EXPECT_EQ(reply->status, c.status) << c.label;
    EXPECT_EQ(reply->body, c.status == 200 ? kStatusReply : "invalid request\n") << c.label;
  }
  const auto after = Status();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kStatusReply);
  EXPECT_EQ(server_->Shutdown(10s), std::nullopt);
}

// Connections that have not shown the token are held only so many at once: the oldest makes room
// for a new one. The owner's connection, once admitted, is not among them and stays.
TEST_F(ControlServerTest, ConnectionsWithoutTheTokenAreCappedOldestFirst) {
  ServerLimits limits{60s, 60s, 60s};
  limits.unauthenticated = 4;
  Serve(limits);
  HttpConnection owner(port_);
  ASSERT_TRUE(owner.Send(kStatusRequest));
  ASSERT_TRUE(owner.Read(5s));

  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port_));
    // One at a time, so that the accept order is the order here.
    ASSERT_FALSE(idle.back()->WaitClosed(50ms)) << i;
  }
  auto begun = std::make_unique<HttpConnection>(port_);  // a head begun counts as well
  ASSERT_TRUE(begun->Send("POST /rpc HTTP/1.1\r\n"));
  EXPECT_TRUE(idle[0]->WaitClosed(5s)) << "the oldest makes room";
  for (int i = 0; i < 2; ++i) idle.push_back(std::make_unique<HttpConnection>(port_));
  EXPECT_TRUE(idle[1]->WaitClosed(5s));
  EXPECT_TRUE(idle[2]->WaitClosed(5s));
  EXPECT_FALSE(idle[3]->WaitClosed(100ms)) << "only as many as needed are closed";
  EXPECT_FALSE(begun->WaitClosed(100ms));

  ASSERT_TRUE(owner.Send(kStatusRequest));
  const auto again = owner.Read(5s);
  ASSERT_TRUE(again) << "the admitted connection was closed";
  EXPECT_EQ(again->body, kStatusReply);
  begun.reset();  // a begun head would hold the shutdown for its time limit
  EXPECT_EQ(server_->Shutdown(10s), std::nullopt);
}

// A method that throws is answered with its failure, the call lock is free for the next call, and
// the shutdown finds nothing left open (a connection whose handling threw was once never closed).
TEST_F(ControlServerTest, AMethodThatThrowsIsAnsweredAndLeavesNothingOpen) {
  Serve(ServerLimits{});
  session_.throwOnStart = true;
  HttpConnection connection(port_);
  ASSERT_TRUE(connection.Send(Request(R"({"method":"connect","profile":""})")));
  const auto reply = connection.Read(5s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const std::string thrown = std::system_error(EAGAIN, std::generic_category(), "thread").what();
  EXPECT_EQ(reply->body, R"({"error":")" + thrown +
                             R"(","result":{"available":true,"protocolVersion":1,"startedAt":0,)"
                             R"("state":"disconnected"}})"
                             "\n");
  const auto after = Status();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kStatusReply);
  EXPECT_EQ(server_->Shutdown(2s), std::nullopt);
}

// Shutdown closes connections with nothing of a request received, at once (the limits here are far
// longer than the test waits), and lets requests that have begun finish and get their replies.
TEST_F(ControlServerTest, ShutdownClosesIdleConnectionsAndAnswersBegunRequests) {
  Serve(ServerLimits{60s, 60s, 60s});

  HttpConnection silent(port_);
  HttpConnection keptAlive(port_);
  ASSERT_TRUE(keptAlive.Send(kStatusRequest));
  ASSERT_TRUE(keptAlive.Read(5s));

  const std::size_t headEnd = kStatusRequest.find("\r\n\r\n") + 4;
  const std::size_t splits[] = {1, headEnd / 2, headEnd, headEnd + 3};
  std::vector<std::unique_ptr<HttpConnection>> begun;
  for (const std::size_t split : splits) {
    begun.push_back(std::make_unique<HttpConnection>(port_));
    ASSERT_TRUE(begun.back()->Send(kStatusRequest.substr(0, split)));
  }
  // Lets the server take in what was sent before the shutdown starts.
  ASSERT_TRUE(Status());

  auto shutdown = std::async(std::launch::async, [this] { return server_->Shutdown(30s); });
  EXPECT_TRUE(silent.WaitClosed(10s));
  EXPECT_TRUE(keptAlive.WaitClosed(10s));
  EXPECT_FALSE(testing::Accepts(port_));

  for (std::size_t i = 0; i < begun.size(); ++i) {
    ASSERT_TRUE(begun[i]->Send(kStatusRequest.substr(splits[i]))) << splits[i];
    const auto reply = begun[i]->Read(5s);
    ASSERT_TRUE(reply) << splits[i];
    EXPECT_EQ(reply->body, kStatusReply) << splits[i];
    EXPECT_TRUE(reply->closed) << splits[i];
  }
  EXPECT_EQ(shutdown.get(), std::nullopt);
}

// A call that outlasts the shutdown deadline: Shutdown reports the miss and returns, and the server
// is not destroyed under the running call; destruction waits for it.
TEST_F(ControlServerTest, AShutdownPastItsDeadlineLeavesTheRunningCallItsState) {
  Serve(ServerLimits{});
  session_.Gate();
  HttpConnection calling(port_);
  ASSERT_TRUE(calling.Send(kStatusRequest));
  session_.WaitEntered();

  const Fault missed = server_->Shutdown(50ms);
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->text(), "control server shutdown: deadline exceeded");

  std::atomic<bool> destroyed = false;
  std::thread destroyer([&] {
    server_.reset();
    destroyed = true;
  });
  // Gives a destructor that does not wait the chance to finish early.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(session_.Returned());
  session_.Open();
  destroyer.join();
  EXPECT_TRUE(session_.Returned());
}

}  // namespace
}  // namespace tervane
