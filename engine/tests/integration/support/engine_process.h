// Runs the real engine program for tests: writes its bootstrap file, starts it, talks HTTP to it
// and collects its exit code and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "integration/support/loopback.h"

namespace tervane::testing {

struct Exited {
  int code = -1;
  std::string out;
  std::string err;
};

// A child process with its standard output and error captured into files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& scratch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // Waits at most `limit` for the exit; nothing when it is still running then.
  std::optional<Exited> Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// Runs a program to its end (bounded) and returns what it printed.
Exited RunToEnd(const std::vector<std::string>& argv, const std::filesystem::path& scratch);

// A fresh private folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string RandomToken();
void WriteBootstrap(const std::filesystem::path& file, const std::string& token, long long port,
                    long long parent);

// True once something accepts TCP connections on 127.0.0.1:port.
bool WaitForListener(std::uint16_t port, std::chrono::milliseconds limit);
bool Accepts(std::uint16_t port);

struct HttpReply {
  int status = 0;
  std::string headers;  // raw header block, lower-cased names
  std::string body;
  bool closed = false;  // the server closed the connection after the reply
};

// A raw HTTP/1.1 exchange on one connection: send `request` bytes, read one reply.
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port);
  ~HttpConnection();
  bool Send(const std::string& bytes);
  std::optional<HttpReply> Read(std::chrono::milliseconds limit);
  // Waits until the server closes the connection; false if it stays open past the limit.
  bool WaitClosed(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string pending_;
};

std::string RpcRequest(const std::string& token, const std::string& body,
                       const std::string& extraHeaders = "");

}  // namespace tervane::testing
