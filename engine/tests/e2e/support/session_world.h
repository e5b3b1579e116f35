// The sandbox world as the session's end-to-end tests see it: its state file, programs run inside
// its namespaces, sockets opened from inside the `client` namespace, and what the engine may have
// left behind there. Nothing here touches the machine's own network namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tervane::e2e {

using namespace std::chrono_literals;

// The values of the world's state file (world.json beside world.env).
class SandboxWorld {
 public:
  // The world named by $TERVANE_SANDBOX_STATE; a failure says why it cannot be used.
  static std::optional<SandboxWorld> Load(std::string& why);

  // The value of `key`; empty when the state file lacks it.
  std::string operator[](const std::string& key) const;
  const std::string& client() const { return client_; }
  std::string ClientResolverPath() const { return "/etc/netns/" + client_ + "/resolv.conf"; }

 private:
  std::map<std::string, std::string> values_;
  std::string client_;
};

struct Ran {
  int code = -1;       // exit code, 128 + signal, or -1 when it could not start or hit the limit
  std::string output;  // standard output and error together
};

// Runs a program (argument vector, never a shell) to its end, killed at `limit`.
Ran RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 30s);

// The same inside a namespace, started the way the app and the tests start programs there.
Ran RunIn(const std::string& ns, std::vector<std::string> argv,
          std::chrono::milliseconds limit = 30s);

// Runs `work` on a thread of its own that has entered network namespace `ns`, so that the sockets
// it opens belong there. False (with `why`) when the namespace could not be entered.
bool OnThreadIn(const std::string& ns, const std::function<void()>& work, std::string& why);

// A TCP port that was free on 127.0.0.1 inside `ns` a moment ago (0 on failure).
std::uint16_t FreeLoopbackPortIn(const std::string& ns);

// The IPv4 addresses of an A query for `name`, asked over UDP from inside `ns`; a failure text
// when no usable answer came.
struct DnsAnswer {
  std::vector<std::string> addresses;
  std::string failure;
};
DnsAnswer QueryA(const std::string& ns, const std::string& server, const std::string& name);

// What the engine must not leave behind in `ns` after a disconnect or a failed connect: the TUN
// interface, rules with the engine's preferences or table, routes in the engine's table, proxy
// core processes. One line per leftover; empty when clean.
std::vector<std::string> EngineLeftovers(const std::string& ns);

// The process ids of the proxy cores running in `ns`.
std::vector<pid_t> CoreProcessIds(const std::string& ns);

// The engine's routing state of the machine's own namespace (rules, the engine's table, the TUN,
// the resolver file), to prove that the tests never changed it.
std::string HostNetworkSnapshot();

std::string ReadFileBytes(const std::string& path);

// Puts the IPv6 address and default route of the client's uplink back where a test took them
// (switching IPv6 off and on again drops both); empty, or what failed.
std::string RestoreUplinkIpv6(const SandboxWorld& world);

}  // namespace tervane::e2e
