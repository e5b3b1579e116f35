// The iproute2, resolvectl and resolver-file commands of the Linux network changes, as argument
// vectors built from fixed texts and integers only. Platform-neutral so that tests check them
// anywhere; network_linux.cpp runs them.
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"
#include "desktop/network.h"

namespace tervane {

inline constexpr std::string_view kResolverPath = "/etc/resolv.conf";

// How DNS is pointed at the tunnel.
struct DnsSetup {
  enum class Kind { Resolved, ResolverFile };
  Kind kind = Kind::ResolverFile;
  bool fileExisted = true;  // ResolverFile: whether there was a resolver file to put back
  std::string original;     // ResolverFile: its previous content, byte for byte

  bool operator==(const DnsSetup&) const = default;
};

// Addresses, link and DNS settings of the adapter, then the resolver file, the routes of the
// engine's table and the two rules per address family as undoable steps.
AdapterPlan LinuxAdapterPlan(const DnsSetup& dns);

// The resolver file written while connected: the tunnel's DNS server, with the previous content
// kept in comment lines so that it can be recovered after a crash.
std::string ResolverFileContent(std::string_view original);
// The content to put back: the previous content kept in a file we wrote, otherwise `current`.
std::string RecoverResolverOriginal(std::string_view current);

// `ip -j route get 1.1.1.1`.
Command RouteGetCommand();
// The "dev" of the first route in that output: kNoDefaultInterface when there is no route,
// kEmptyInterfaceName when it has no device name.
Result<std::string> DecodeRouteDevice(std::string_view output);
// The whole lookup over an executor.
Result<std::string> LinuxPhysicalInterface(const Executor& run);

// The command as one line of text, for failure messages (its arguments are fixed texts).
std::string CommandLineText(const Command& c);
// An executor whose failures start with the command line, so that a failed `ip` says which one.
Executor Described(Executor run);

}  // namespace tervane
