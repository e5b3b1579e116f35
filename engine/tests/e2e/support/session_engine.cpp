/*
 * Starts the engine inside the sandbox's client namespace and talks to it over HTTP on loopback.
 * The ClientEngine constructor makes a folder, writes the bootstrap file, spawns the process and
 * polls until the port accepts a connection; the setup failures it checks for go into failure_, so
 * the object still exists and its destructor cleans up. Requests pass from Call through Post to
 * Exchange, which must run on a thread inside the namespace because loopback there is separate
 * from the test's own. pid_ and reaped_ together tell whether there is still a process to signal
 * or wait for.
 */
#include "support/session_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "integration/support/loopback.h"

extern char** environ;

namespace tervane::e2e {

namespace fs = std::filesystem;
using tervane::testing::ConnectLoopback;

namespace {

std::string HexToken() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) {
    // Each of the 32 random bytes gives two digits, high half first: 0xa7 becomes "a7", so the
    // token has 64 characters.
    const unsigned byte = random() & 0xff;
    token += kHex[byte >> 4];
    token += kHex[byte & 0xf];
  }
  return token;
}

// One request on its own connection; the reply is read up to its Content-Length or the close.
RpcReply Exchange(std::uint16_t port, const std::string& request) {
  RpcReply reply;
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    reply.failure = std::string("connect: ") + std::strerror(errno);
    return reply;
  }
  // "connect" may run a core start and a dozen network commands; allow far more than that.
  timeval wait{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the test
    // program. After a failed send the reply is still read, since the engine may have answered
    // before taking the whole request.
    const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string received;
  std::size_t bodyStart = std::string::npos;
  std::size_t length = std::string::npos;
  for (;;) {
    char chunk[16384];
    const auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
    if (bodyStart == std::string::npos) {
      const auto end = received.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      bodyStart = end + 4;
      std::string head = received.substr(0, end);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (const auto at = head.find("content-length:"); at != std::string::npos) {
        // 15 is the length of "content-length:", and stoul skips the space after it. With
        // bodyStart 84 and a length of 20, reading stops at 104 bytes.
        length = std::stoul(head.substr(at + 15));
      }
    }
    if (length != std::string::npos && received.size() >= bodyStart + length) break;
  }
  ::close(fd);
  if (bodyStart == std::string::npos || received.size() < 12) {
    reply.failure = "no complete reply (" + std::to_string(received.size()) + " bytes)";
    return reply;
  }
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11, hence the minimum of 12 bytes above.
  reply.status = std::stoi(received.substr(9, 3));
  // Without a Content-Length, length is still npos and substr takes everything up to the close.
  reply.body = received.substr(bodyStart, length);
  reply.json = nlohmann::json::parse(reply.body, nullptr, false);
  if (reply.json.is_discarded()) reply.json = nullptr;
  return reply;
}

}  // namespace

ClientEngine::ClientEngine(const SandboxWorld& world, pid_t parent) : client_(world.client()) {
  std::string pattern = (fs::temp_directory_path() / "tervane-tun-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself and creates the folder with mode 0700. dir_ is set
  // only on success, so otherwise the destructor has nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  dir_ = pattern;
  token_ = HexToken();
  port_ = FreeLoopbackPortIn(client_);
  if (port_ == 0) {
    failure_ = "no free port inside " + client_;
    return;
  }
  const std::string bootstrap = dir_ + "/bootstrap.json";
  {
    // The inner scope closes the stream, which flushes the file before the engine is started.
    std::ofstream out(bootstrap, std::ios::binary | std::ios::trunc);
    out << R"({"token":")" << token_ << R"(","port":)" << port_ << R"(,"parent":)" << parent << "}";
  }
  ::chmod(bootstrap.c_str(), 0600);
  logPath_ = dir_ + "/engine.log";

  const std::vector<std::string> argv = {
      "ip", "netns", "exec", client_, TERVANE_ENGINE_PATH, "--bootstrap", bootstrap};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, "ip", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    failure_ = std::string("start ip netns exec: ") + std::strerror(spawned);
    return;
  }

  // `ip netns exec` replaces itself with the engine, so pid_ is the engine once it serves.
  bool serving = false;
  std::string why;
  OnThreadIn(
      client_,
      [&] {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
          if (const int fd = ConnectLoopback(port_); fd >= 0) {
            ::close(fd);
            serving = true;
            return;
          }
          int status = 0;
          // A child belongs to the whole process, so this worker thread can reap it. reaped_ then
          // keeps later calls from signalling a process id that the system may have reused.
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            why = "the engine exited with " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return;
          }
          std::this_thread::sleep_for(20ms);
        }
        why = "the engine did not listen within 20 s";
      },
      why);
  if (!serving) failure_ = why + ": " + Output();
}

ClientEngine::~ClientEngine() {
  if (pid_ > 0 && !reaped_) {
    // A graceful stop restores the namespace's network before the engine exits.
    ::kill(pid_, SIGTERM);
    // Tests whether a code came back, not its value: exit code 0 also counts as stopped.
    if (!WaitExit(40s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

RpcReply ClientEngine::Post(const std::string& body) {
  const std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nAuthorization: Bearer " + token_ +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  RpcReply reply;
  std::string why;
  if (!OnThreadIn(
          client_, [&] { reply = Exchange(port_, request); }, why))
    reply.failure = why;
  return reply;
}

RpcReply ClientEngine::Call(const std::string& method, const std::optional<std::string>& profile) {
  nlohmann::ordered_json request = {{"method", method}};
  if (profile) request["profile"] = *profile;
  return Post(request.dump());
}

void ClientEngine::Signal(int signal) const {
  // kill with -1 would signal every process the test is allowed to signal, so a failed start must
  // be ruled out here.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

std::optional<int> ClientEngine::WaitExit(std::chrono::milliseconds limit) {
  // An empty result thus means never started, already reaped or still running at the limit; an
  // exit status can be collected only once.
  if (pid_ <= 0 || reaped_) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // Comes before the clock check, so a limit of zero still looks once. A normal exit gives its
    // own code, a signal 128 plus its number: SIGKILL (9) gives 137.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string ClientEngine::Output() const {
  return logPath_.empty() ? "" : ReadFileBytes(logPath_);
}

StandInApp::StandInApp() {
  const char* argv[] = {"sleep", "900", nullptr};
  if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    pid_ = -1;
  }
}

StandInApp::~StandInApp() {
  Die();
}

void StandInApp::Die() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Makes a second Die, such as the destructor's, do nothing.
  pid_ = -1;
}

}  // namespace tervane::e2e
