// The iproute2, resolvectl and resolver-file commands of the Linux network changes, as argument
// vectors built from fixed texts, integers and the adapter description (tun::kAdapter) only.
// Platform-neutral so that tests check them anywhere; network_linux.cpp runs them.
#pragma once

#include <cstdint>
#include <optional>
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

// The kernel's "disable_ipv6" settings (/proc/sys/net/ipv6/conf/<which>/disable_ipv6) as read;
// nothing where the file could not be read.
struct Ipv6Settings {
  std::optional<std::string> all;       // absent when the kernel has no IPv6 at all
  std::optional<std::string> defaults;  // what new devices start with
  std::optional<std::string> device;    // the adapter's own
};
inline constexpr std::string_view kIpv6SettingsFolder = "/proc/sys/net/ipv6/conf";

// Whether the adapter can carry IPv6: the kernel has it and it is not disabled for the adapter
// (the adapter's own setting; the defaults when that could not be read).
bool Ipv6Usable(const Ipv6Settings& read);

// Addresses, link and DNS settings of the adapter, then the resolver file, the routes of the
// engine's table and the two rules per address family as undoable steps. Without `ipv6`, the
// IPv6 address, route and rules are left out: the connection carries IPv4 only. Leftover rules of
// both families are cleaned up either way.
AdapterPlan LinuxAdapterPlan(const DnsSetup& dns, bool ipv6);

// The resolver file written while connected: the tunnel's DNS server, with the previous content
// kept in comment lines so that it can be recovered after a crash.
std::string ResolverFileContent(std::string_view original);
// The content to put back: the previous content kept in a file we wrote, otherwise `current`.
std::string RecoverResolverOriginal(std::string_view current);

// Whether `down` is one of the undo commands LinuxAdapterPlan makes (the resolver file's with any
// previous content), the only commands a dead engine's log may run.
bool IsLinuxUndo(const Command& down);
// Whether `down` puts the resolver file back (writes its previous content, or removes it).
bool IsResolverRestore(const Command& down);
// Whether the resolver file, holding `current`, still holds what the step undone by `down` wrote:
// only then is it put back, so that a file rewritten since (by the user, by DHCP) is kept.
bool ResolverStillOurs(std::string_view current, const Command& down);

// The command that puts back the previous content kept in a resolver file the engine wrote, when
// `current` is such a file (unedited); nothing otherwise. For a file whose log went with a reboot.
std::optional<Command> LeftoverResolverRestore(std::string_view current);

// `ip -j route get 1.1.1.1`, with `mark N` when `mark` is not 0 (the route of traffic so marked).
Command RouteGetCommand(std::uint32_t mark = 0);
// The "dev" of the first route in that output: kNoDefaultInterface when there is no route,
// kEmptyInterfaceName when it has no device name.
Result<std::string> DecodeRouteDevice(std::string_view output);
// The whole lookup over an executor.
Result<std::string> LinuxPhysicalInterface(const Executor& run, std::uint32_t mark = 0);

// The command as one line of text, for failure messages (its arguments are fixed texts).
std::string CommandLineText(const Command& c);
// An executor whose failures start with the command line, so that a failed `ip` says which one.
Executor Described(Executor run);

}  // namespace tervane
