// Test helpers for the TUN forwarder tests (integration and e2e): Debian's v2ray as the SOCKS5
// server, child processes, and counts of the process's threads and descriptors. Header-only so
// that both test programs can use it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/loopback.h"

namespace tervane::tun::testing {

// A child process, killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `argv` with `input` written to its standard input (then closed); output is discarded.
  ChildProcess(const std::vector<std::string>& argv, const std::string& input) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    std::size_t done = 0;
    while (pid_ > 0 && done < input.size()) {
      const auto n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  }
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  bool running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Runs `argv` to completion; its exit status (-1 when it could not run).
inline int RunCommand(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using tervane::testing::FreeLoopbackPort;
using tervane::testing::WaitForTcpPort;

// v2ray's configuration: a "socks-in" SOCKS5 inbound without authentication and with UDP, and a
// direct outbound that optionally redirects everything to one address and marks its sockets.
inline std::string V2rayConfig(std::uint16_t socksPort, const std::string& redirect = {},
                               int mark = 0) {
  std::string freedom = R"({"protocol":"freedom","tag":"direct","settings":{)";
  if (!redirect.empty()) freedom += R"("redirect":")" + redirect + R"(")";
  freedom += "}";
  if (mark != 0)
    freedom += R"(,"streamSettings":{"sockopt":{"mark":)" + std::to_string(mark) + "}}";
  freedom += "}";
  return R"({"log":{"loglevel":"warning"},"inbounds":[{"tag":"socks-in","listen":"127.0.0.1",)"
         R"("port":)" +
         std::to_string(socksPort) +
         R"(,"protocol":"socks","settings":{"auth":"noauth","udp":true,"ip":"127.0.0.1"}}],)"
         R"("outbounds":[)" +
         freedom + "]}";
}

inline bool HaveProgram(const char* path) {
  return ::access(path, X_OK) == 0;
}

inline std::size_t CountEntries(const char* folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}
inline std::size_t ThreadCount() {
  return CountEntries("/proc/self/task");
}
inline std::size_t DescriptorCount() {
  return CountEntries("/proc/self/fd");
}

// Polls `condition` until it holds or `limit` passes.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The process's threads and descriptors when made: what a stopped forwarder must be back to.
struct ProcessResources {
  std::size_t threads = ThreadCount();
  std::size_t descriptors = DescriptorCount();
};

// Whether the process is back to `before` within a few seconds (the counts are read from /proc,
// which may lag a moment behind the last close and exit).
inline ::testing::AssertionResult BackTo(const ProcessResources& before) {
  const auto limit = std::chrono::seconds(5);
  const bool threads = Eventually([&] { return ThreadCount() == before.threads; }, limit);
  const bool descriptors =
      Eventually([&] { return DescriptorCount() == before.descriptors; }, limit);
  if (threads && descriptors) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << ThreadCount() << " threads, " << before.threads << " before; " << DescriptorCount()
         << " descriptors, " << before.descriptors << " before";
}

}  // namespace tervane::tun::testing
