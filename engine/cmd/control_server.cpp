#include "cmd/control_server.h"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/descriptors.h"

namespace tervane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::ip::tcp;

namespace {

constexpr auto kUseAwaitable = asio::use_awaitable;

// The process's or the system's descriptor table is full.
bool IsOutOfDescriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// Accept failures that pass by themselves (descriptor or memory exhaustion, an aborted handshake):
// the server waits a moment and goes on, as a busy server should.
bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  return IsOutOfDescriptors(ec) || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::try_again;
}

// The call lock: taken on the call thread before a method runs, given back on the I/O thread once
// its reply is written. After a shutdown that missed its deadline it is closed, so a call queued
// behind the one still running gives up instead of waiting for a reply that is never written.
class CallLock {
 public:
  bool Acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !held_ || closed_; });
    if (closed_) return false;
    held_ = true;
    return true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool closed_ = false;
};

}  // namespace

struct ControlServer::State {
  // kIdle: no byte of the next request has arrived, so a shutdown may close the connection.
  enum class Phase { kIdle, kReading, kCalling };
  struct Connection {
    beast::tcp_stream stream;
    Phase phase = Phase::kIdle;
    // Counted among the connections that have not shown the token (until admitted or evicted).
    bool unadmitted = true;
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  };
  using Parser = http::request_parser<http::string_body>;
  // How reading a part of a request ended.
  enum class ReadEnd { kDone, kClosed, kMalformed, kBodyLimit };

  State(ControlHandler& h, ServerLimits l)
      : handler(h), limits(l), acceptor(io), reserve(l.reservedDescriptors) {}

  ControlHandler& handler;
  ServerLimits limits;
  asio::io_context io;
  asio::io_context calls;
  tcp::acceptor acceptor;
  std::thread ioThread;
  std::thread callThread;
  std::function<void(Fault)> onStopped;

  CallLock serial;
  DescriptorReserve reserve;  // used on the call thread only

  // Owned by the I/O thread. In accept order, so the first unadmitted one is the oldest.
  std::list<std::shared_ptr<Connection>> connections;
  std::size_t unadmitted = 0;
  bool shuttingDown = false;

  // How many connections are open, for the shutdown wait.
  std::mutex countMutex;
  std::condition_variable countChanged;
  std::size_t open = 0;
  bool acceptLoopDone = false;

  awaitable<void> AcceptLoop();
  void Adopt(tcp::socket socket);
  bool EvictOldestUnadmitted();
  void Admitted(Connection& connection);
  awaitable<void> Serve(std::shared_ptr<Connection> connection);
  awaitable<void> ServeRequests(Connection& connection);
  awaitable<ReadEnd> ReadPart(Connection& connection, beast::flat_buffer& buffer, Parser& parser,
                              bool headOnly);
  awaitable<bool> WriteReply(Connection& connection, const ControlReply& reply, bool keepAlive,
                             unsigned version);
  // Nothing when the call lock was closed by a shutdown past its deadline.
  awaitable<std::optional<ControlReply>> RunCall(ControlCall call);
  awaitable<void> DiscardUnread(Connection& connection);
  void ConnectionClosed(const std::shared_ptr<Connection>& connection);
};

awaitable<void> ControlServer::State::AcceptLoop() {
  Fault failure;
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(kUseAwaitable, ec));
    if (ec) {
      if (shuttingDown) break;
      // A full descriptor table is first made room in by closing a connection without the token.
      if (IsOutOfDescriptors(ec) && EvictOldestUnadmitted()) continue;
      if (IsTemporaryAcceptError(ec)) {
        asio::steady_timer pause(io, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(kUseAwaitable, ec));
        continue;
      }
      failure = Failure("accept tcp: " + ec.message());
      break;
    }
    if (shuttingDown) break;
    try {
      Adopt(std::move(socket));
    } catch (...) {
      // Out of memory for one more connection: it is closed with its socket, and serving goes on.
    }
  }
  {
    std::lock_guard lock(countMutex);
    acceptLoopDone = true;
  }
  countChanged.notify_all();
  if (onStopped) onStopped(failure);
}

void ControlServer::State::Adopt(tcp::socket socket) {
  // Idle connections of a program without the token must not crowd out the owner's.
  if (unadmitted >= limits.unauthenticated) EvictOldestUnadmitted();
  auto connection = std::make_shared<Connection>(std::move(socket));
  auto serving = Serve(connection);
  connections.push_back(connection);
  ++unadmitted;
  {
    std::lock_guard lock(countMutex);
    ++open;
  }
  // Serve ends every exception of its connection itself; nothing reaches the I/O loop.
  asio::co_spawn(io, std::move(serving), asio::detached);
}

bool ControlServer::State::EvictOldestUnadmitted() {
  for (const auto& connection : connections) {
    if (!connection->unadmitted) continue;
    Admitted(*connection);  // no longer counted; its coroutine ends on the closed socket
    boost::system::error_code ignored;
    connection->stream.socket().close(ignored);
    return true;
  }
  return false;
}

void ControlServer::State::Admitted(Connection& connection) {
  if (!connection.unadmitted) return;
  connection.unadmitted = false;
  --unadmitted;
}

awaitable<std::optional<ControlReply>> ControlServer::State::RunCall(ControlCall call) {
  if (!serial.Acquire()) co_return std::nullopt;
  try {
    // The held-back descriptors are free while the call opens devices, pipes and sockets.
    reserve.Release();
    ControlReply reply = handler.Dispatch(call);
    reserve.Refill();
    co_return reply;
  } catch (...) {
    reserve.Refill();
    serial.Release();
    throw;
  }
}

awaitable<bool> ControlServer::State::WriteReply(Connection& connection, const ControlReply& reply,
                                                 bool keepAlive, unsigned version) {
  http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
  response.set(http::field::content_type, reply.contentType);
  response.set(http::field::cache_control, "no-store");
  if (reply.contentType.rfind("text/plain", 0) == 0) {
    response.set("X-Content-Type-Options", "nosniff");
  }
  response.body() = reply.body;
  response.keep_alive(keepAlive);
  response.prepare_payload();
  connection.stream.expires_never();  // replies are written without a time limit
  boost::system::error_code ec;
  co_await http::async_write(connection.stream, response, asio::redirect_error(kUseAwaitable, ec));
  co_return !ec;
}

// Reads into `buffer` and feeds the parser until the head (or the whole request) is parsed. The
// parser runs here rather than inside Beast's read operations, so whatever it throws (a field
// longer than Beast can hold) is caught in this coroutine instead of leaving the I/O loop. Bytes
// the parser has to hold at once (the head, one chunk line, the end of a chunked body with its
// trailer) are capped at kControlHeadLimit.
awaitable<ControlServer::State::ReadEnd> ControlServer::State::ReadPart(Connection& connection,
                                                                        beast::flat_buffer& buffer,
                                                                        Parser& parser,
                                                                        bool headOnly) {
  const auto done = [&] { return headOnly ? parser.is_header_done() : parser.is_done(); };
  for (;;) {
    if (done()) co_return ReadEnd::kDone;
    if (buffer.size() > 0) {
      boost::system::error_code ec;
      std::size_t used = 0;
      try {
        used = parser.put(buffer.data(), ec);
      } catch (...) {
        co_return ReadEnd::kMalformed;
      }
      buffer.consume(used);
      if (ec == http::error::body_limit) co_return ReadEnd::kBodyLimit;
      if (ec && ec != http::error::need_more) co_return ReadEnd::kMalformed;
      if (!ec && used > 0) continue;
    }
    if (buffer.size() >= kControlHeadLimit) co_return ReadEnd::kMalformed;
    boost::system::error_code ec;
    const std::size_t room = std::min<std::size_t>(4096, kControlHeadLimit - buffer.size());
    const std::size_t got = co_await connection.stream.async_read_some(
        buffer.prepare(room), asio::redirect_error(kUseAwaitable, ec));
    // A cut-off request, a time limit or a closed socket: nothing to answer.
    if (ec || !connection.stream.socket().is_open()) co_return ReadEnd::kClosed;
    buffer.commit(got);
  }
}

awaitable<void> ControlServer::State::Serve(std::shared_ptr<Connection> connection) {
  try {
    co_await ServeRequests(*connection);
  } catch (...) {
    // Whatever failed inside this connection ends it here, with the close below.
  }
  ConnectionClosed(connection);
}

// Every value handed to a co_await expression below is a named local: GCC 12 may destroy a
// temporary with a destructor inside such an expression twice.
awaitable<void> ControlServer::State::ServeRequests(Connection& connection) {
  beast::flat_buffer buffer;
  bool first = true;
  bool unreadBody = false;
  // The first request's header time counts from the accept; later ones from their first byte.
  auto started = std::chrono::steady_clock::now();
  for (;;) {
    boost::system::error_code ec;
    if (buffer.size() == 0) {
      // Nothing of the next request has arrived: the connection is idle, and a shutdown closes it.
      if (shuttingDown) break;
      connection.phase = Phase::kIdle;
      if (first) {
        connection.stream.expires_at(started + limits.readHeader);
      } else {
        // A kept-alive connection may wait this long for the next request to begin.
        connection.stream.expires_after(limits.idle);
      }
      const std::size_t got = co_await connection.stream.async_read_some(
          buffer.prepare(4096), asio::redirect_error(kUseAwaitable, ec));
      // Bytes that arrived just as a shutdown closed the socket do not make a request.
      if (ec || !connection.stream.socket().is_open()) break;
      buffer.commit(got);
    }
    if (!first) started = std::chrono::steady_clock::now();
    first = false;
    // A request has begun: a shutdown lets it finish within its own time limits.
    connection.phase = Phase::kReading;

    Parser parser;
    parser.header_limit(kControlHeadLimit);
    // The size check waits until the request is admitted: an unauthenticated request is refused
    // as such, whatever its length.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    connection.stream.expires_at(started + limits.readHeader);
    const ReadEnd headEnd = co_await ReadPart(connection, buffer, parser, true);
    if (headEnd == ReadEnd::kMalformed) {
      // Not HTTP at all: say so and close, as any HTTP server does.
      const ControlReply badRequest{400, "text/plain; charset=utf-8", "400 Bad Request"};
      co_await WriteReply(connection, badRequest, false, 11);
    }
    if (headEnd != ReadEnd::kDone) break;

    const auto& head = parser.get();
    RequestHead requestHead;
    requestHead.method = std::string(head.method_string());
    requestHead.target = std::string(head.target());
    requestHead.hasOrigin = head.find(http::field::origin) != head.end();
    if (const auto it = head.find(http::field::authorization); it != head.end()) {
      requestHead.authorization = std::string(it->value());
    }
    const unsigned version = head.version();
    if (auto refused = handler.Admit(requestHead)) {
      co_await WriteReply(connection, *refused, false, version);
      unreadBody = true;
      break;
    }
    Admitted(connection);

    const ControlReply invalid = ControlHandler::InvalidRequest();
    const auto declared = parser.content_length();
    if (declared && *declared > kControlBodyLimit) {
      co_await WriteReply(connection, invalid, false, version);
      unreadBody = true;
      break;
    }
    // Trailer fields join the head's fields: a count that grows while the body is read means a
    // trailer, which no client of this interface sends.
    const auto headFields = std::distance(head.begin(), head.end());
    parser.body_limit(kControlBodyLimit);
    parser.eager(true);
    connection.stream.expires_at(started + limits.readRequest);
    const ReadEnd bodyEnd = co_await ReadPart(connection, buffer, parser, false);
    if (bodyEnd == ReadEnd::kClosed) break;
    const bool trailer = std::distance(head.begin(), head.end()) != headFields;
    if (bodyEnd != ReadEnd::kDone || trailer) {
      co_await WriteReply(connection, invalid, false, version);
      unreadBody = true;
      break;
    }
    connection.stream.expires_never();

    auto call = ControlHandler::DecodeCall(parser.get().body());
    if (!call) {
      co_await WriteReply(connection, invalid, false, version);
      break;
    }

    const bool keepAlive = parser.get().keep_alive();
    connection.phase = Phase::kCalling;
    auto running = RunCall(std::move(call).value());
    auto finished = asio::co_spawn(calls, std::move(running), kUseAwaitable);
    const std::optional<ControlReply> reply = co_await std::move(finished);
    if (!reply) break;  // the server gave up waiting for calls
    // The call lock is held until the reply is written, or until writing it throws.
    struct LockHeld {
      CallLock& lock;
      ~LockHeld() { lock.Release(); }
    };
    const LockHeld held{serial};
    const bool written =
        co_await WriteReply(connection, *reply, keepAlive && !shuttingDown, version);
    if (!written || !keepAlive || shuttingDown) break;
  }
  if (unreadBody) co_await DiscardUnread(connection);
}

awaitable<void> ControlServer::State::DiscardUnread(Connection& connection) {
  // Closing a socket with unread data makes the system answer with a reset, which can reach the
  // client before it has read the reply. Stop sending, and take in (and drop) what the client is
  // still sending for a short while.
  constexpr std::size_t kDiscardLimit = 4 * 1024 * 1024;
  boost::system::error_code ec;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  connection.stream.expires_after(std::chrono::seconds(2));
  std::array<char, 16384> sink{};
  std::size_t discarded = 0;
  while (!ec && discarded < kDiscardLimit) {
    discarded += co_await connection.stream.async_read_some(
        asio::buffer(sink), asio::redirect_error(kUseAwaitable, ec));
  }
}

void ControlServer::State::ConnectionClosed(const std::shared_ptr<Connection>& connection) {
  Admitted(*connection);
  boost::system::error_code ignored;
  connection->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  connection->stream.close();
  connections.remove(connection);
  {
    std::lock_guard lock(countMutex);
    --open;
  }
  countChanged.notify_all();
}

ControlServer::ControlServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ControlServer>> ControlServer::Listen(std::uint16_t port,
                                                             ControlHandler& handler,
                                                             ServerLimits limits) {
  auto state = std::make_unique<State>(handler, limits);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::system::error_code ec;
  const std::string where = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
  state->acceptor.open(endpoint.protocol(), ec);
  if (ec) return Failure(where + "socket: " + ec.message());
#ifndef _WIN32
  // Lets a restarted engine bind while old connections linger in TIME_WAIT; on Windows the same
  // option would let two listeners share the port, so it is left off there.
  state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  state->acceptor.bind(endpoint, ec);
  if (ec) return Failure(where + "bind: " + ec.message());
  state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Failure(where + ec.message());
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(state)));
}

std::uint16_t ControlServer::Port() const {
  return state_->acceptor.local_endpoint().port();
}

void ControlServer::Start(std::function<void(Fault)> onStopped) {
  State& s = *state_;
  s.onStopped = std::move(onStopped);
  asio::co_spawn(s.io, s.AcceptLoop(), asio::detached);
  s.ioThread = std::thread([&s] { s.io.run(); });
  s.callThread = std::thread([&s] {
    auto work = asio::make_work_guard(s.calls);
    s.calls.run();
  });
}

Fault ControlServer::Shutdown(std::chrono::milliseconds deadline) {
  State& s = *state_;
  if (!s.ioThread.joinable()) return std::nullopt;
  asio::post(s.io, [&s] {
    s.shuttingDown = true;
    boost::system::error_code ignored;
    s.acceptor.close(ignored);
    // Requests that have begun are read to their end (within their limits) and answered.
    for (const auto& connection : s.connections) {
      if (connection->phase == State::Phase::kIdle) connection->stream.socket().close(ignored);
    }
  });

  Fault failure;
  {
    std::unique_lock lock(s.countMutex);
    const bool drained =
        s.countChanged.wait_for(lock, deadline, [&s] { return s.open == 0 && s.acceptLoopDone; });
    if (!drained) failure = Failure("control server shutdown: deadline exceeded");
  }

  s.io.stop();
  s.ioThread.join();
  s.calls.stop();
  // Past the deadline a call may still run on the call thread: calls queued behind it give up, and
  // the thread is joined by the destructor, so nothing it uses is destroyed while it runs.
  s.serial.Close();
  if (!failure) s.callThread.join();
  return failure;
}

ControlServer::~ControlServer() {
  if (!state_) return;
  if (state_->ioThread.joinable()) Shutdown(std::chrono::seconds(30));
  if (state_->callThread.joinable()) state_->callThread.join();
}

}  // namespace tervane
