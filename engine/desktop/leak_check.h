// The self-check after a connect: do the system's name lookups, IPv6 and ordinary TCP
// connections really enter the tunnel? The verdicts are pure functions of what the probes saw,
// so they are tested without a network; `RunLeakChecks` makes the probes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/session_control.h"

namespace tervane {

// Where the system sends a packet for an address, told by the source address it picks.
enum class RoutePath {
  kTunnel,    // the adapter's own address: it enters the tunnel
  kLoopback,  // a resolver on this machine (a local stub), which forwards into the tunnel
  kOutside,   // another interface's address: it leaves by the physical interface
  kNone,      // no route at all: the system refuses it
};

RoutePath PathOfSource(std::string_view sourceAddress);

struct ResolverProbe {
  std::string address;
  RoutePath path = RoutePath::kNone;
  bool answered = false;
};

// The resolvers to ask: the system's own (as it is configured now) and those it used before the
// connect, which a program may still name directly.
struct SystemResolvers {
  std::vector<std::string> current;
  std::vector<std::string> previous;
};

// The resolvers each probed once, in order, at most `limit` of them.
std::vector<std::string> ResolversToProbe(const SystemResolvers& resolvers, std::size_t limit);

std::string DnsVerdict(const std::vector<ResolverProbe>& probes);
std::string Ipv6Verdict(RoutePath path);
std::string TcpVerdict(RoutePath path, bool established);

// "nameserver" lines of a resolver file (resolv.conf), in order.
std::vector<std::string> NameserversOf(std::string_view resolverFile);

// A standard recursive query for the AAAA records of `name`, and whether `reply` answers it. The
// tunnel's forwarder answers such a query itself, so the check proves the query was captured
// without adding a lookup to the core's: V2Ray's Trojan client can merge two lookups that wait
// for the node at the same moment, and an app's first lookup would then stall.
std::vector<std::uint8_t> DnsQuery(std::uint16_t id, std::string_view name);
bool AnswersQuery(std::uint16_t id, const std::uint8_t* reply, std::size_t size);

// The host part of an http(s) URL.
std::string UrlHost(std::string_view url);

// The system's resolvers; `physical` is the interface whose own settings were the previous ones
// (Windows), unused where the resolver file keeps them (Linux).
SystemResolvers ReadSystemResolvers(std::string_view physical);

struct LeakCheckTargets {
  std::string lookupName;       // the name asked for (any name: the forwarder answers)
  std::string ipv6Destination;  // a global IPv6 address
  std::string tcpDestination;   // an address outside the tunnel's exclusions
  std::uint16_t tcpPort = 443;
  std::chrono::milliseconds timeout{2000};  // per probe
};

LeakCheckTargets DefaultLeakCheckTargets();

// Probes from the client side, as any program on the machine would be routed.
LeakChecks RunLeakChecks(const SystemResolvers& resolvers, const LeakCheckTargets& targets);

}  // namespace tervane
