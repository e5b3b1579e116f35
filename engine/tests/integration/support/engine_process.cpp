/*
 * Starts a program with its output captured in files, and talks to it with hand-written HTTP/1.1
 * over a loopback socket. WriteBootstrap produces the JSON settings file, WaitForListener polls
 * until a connection succeeds, and RpcRequest builds the bytes that HttpConnection sends before
 * Read parses the reply. ChildProcess::Wait reaps the child and loads the captured files, so the
 * scratch folder has to outlive that call.
 */
#include "support/engine_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace tervane::testing {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& scratch) {
  // Shared by all instances, so children in one scratch folder get separate files, such as
  // child-1.out and child-2.out.
  static int counter = 0;
  ++counter;
  outPath_ = scratch / ("child-" + std::to_string(counter) + ".out");
  errPath_ = scratch / ("child-" + std::to_string(counter) + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which stay alive throughout the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn does no PATH search, so argv[0] must be a path. The -1 tells the other methods
  // that there is no child.
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

std::optional<Exited> ChildProcess::Wait(std::chrono::milliseconds limit) {
  // A failed spawn yields a result rather than nullopt, which would mean still running.
  if (pid_ <= 0) return Exited{-1, "", "spawn failed"};
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      Exited exited;
      // Death by signal is reported the way a shell does: SIGKILL (9) gives 137.
      exited.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      exited.out = ReadAll(outPath_);
      exited.err = ReadAll(errPath_);
      return exited;
    }
    // Checked after waitpid, so even a zero limit looks at the child once.
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Exited RunToEnd(const std::vector<std::string>& argv, const fs::path& scratch) {
  ChildProcess child(argv, scratch);
  auto exited = child.Wait(std::chrono::seconds(20));
  // On a timeout the captured output is dropped, and the destructor of child kills the process.
  return exited ? *exited : Exited{-1, "", "did not end"};
}

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the X characters in place, so it needs a mutable buffer.
  std::string pattern = (fs::temp_directory_path() / "tervane-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing from the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string RandomToken() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 64; ++i) token += kHex[random() % 16];
  return token;
}

void WriteBootstrap(const fs::path& file, const std::string& token, long long port,
                    long long parent) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The token goes in unescaped, so it must hold no quotes or backslashes; the hex digits of
  // RandomToken qualify. Token ab, port 8080 and parent 42 give
  // {"token":"ab","port":8080,"parent":42}.
  out << R"({"token":")" << token << R"(","port":)" << port << R"(,"parent":)" << parent << "}";
}

bool Accepts(std::uint16_t port) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool WaitForListener(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

HttpConnection::HttpConnection(std::uint16_t port) : fd_(ConnectLoopback(port)) {}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::Send(const std::string& bytes) {
  if (fd_ < 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // test program. A send may take only part of the bytes, hence the loop.
    const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<HttpReply> HttpConnection::Read(std::chrono::milliseconds limit) {
  if (fd_ < 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  bool eof = false;
  // Appends one chunk to pending_, or returns false on timeout, end of stream or error. The
  // deadline is fixed outside, so the limit covers the whole reply, not each chunk.
  auto fill = [&]() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof = true;
      return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t headerEnd;
  // An earlier Read may have left this reply in pending_, so the buffer is searched before the
  // socket is touched.
  while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  HttpReply reply;
  std::string head = pending_.substr(0, headerEnd);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // In "http/1.1 200 ok" the status starts at offset 9 and is three digits long.
  reply.status = std::stoi(head.substr(9, 3));
  reply.headers = head;
  std::size_t length = 0;
  // Without this header the length stays 0 and the body is empty.
  if (const auto at = head.find("content-length:"); at != std::string::npos) {
    length = std::stoul(head.substr(at + 15));
  }
  pending_.erase(0, headerEnd + 4);
  while (pending_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  reply.body = pending_.substr(0, length);
  // Bytes beyond the body stay buffered as the start of the next reply.
  pending_.erase(0, length);
  // Taken from the header alone; WaitClosed observes the socket itself.
  reply.closed = head.find("connection: close") != std::string::npos;
  (void)eof;
  return reply;
}

bool HttpConnection::WaitClosed(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    // Waiting in 50 ms slices lets the loop recheck the deadline. Data that arrives meanwhile is
    // discarded.
    if (::poll(&p, 1, 50) > 0) {
      char chunk[4096];
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
  }
  return false;
}

std::string RpcRequest(const std::string& token, const std::string& body,
                       const std::string& extraHeaders) {
  // Each line in extraHeaders must end with \r\n, because Content-Length follows it directly.
  return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace tervane::testing
