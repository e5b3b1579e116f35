/*
 * Reduces what the leak probes saw to one-word verdicts and prepares the data they work with,
 * without opening a socket or file itself. A source address is first classed as a RoutePath; the
 * three verdict functions then combine that path with whether an answer or connection came. For
 * name lookups, RunLeakChecks picks resolvers here, sends the query built here, tests the reply
 * here and passes the collected probes to the DNS verdict. The functions share no state, so the
 * order matters only to that caller.
 */
#include "desktop/leak_check.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "common/built_in_settings.h"
#include "desktop/tun/adapter.h"

namespace tervane {

RoutePath PathOfSource(std::string_view sourceAddress) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(sourceAddress), ec);
  if (ec || address.is_unspecified()) return RoutePath::kNone;
  if (address.is_loopback()) return RoutePath::kLoopback;
  // Printing the parsed address gives differing spellings of one IPv6 address a single form before
  // the comparison.
  const std::string text = address.to_string();
  if (text == tun::AddressText(tun::kAdapter.ipv4.address) ||
      text == tun::AddressText(tun::kAdapter.ipv6.address)) {
    return RoutePath::kTunnel;
  }
  return RoutePath::kOutside;
}

std::vector<std::string> ResolversToProbe(const SystemResolvers& resolvers, std::size_t limit) {
  std::vector<std::string> out;
  // Current resolvers take the places first: with a limit of 4, three current and two other
  // previous ones leave room for one previous.
  for (const auto* list : {&resolvers.current, &resolvers.previous}) {
    for (const auto& address : *list) {
      if (out.size() == limit) return out;
      if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
  }
  return out;
}

std::string DnsVerdict(const std::vector<ResolverProbe>& probes) {
  // One outside path decides the verdict, wherever it stands in the list and whether or not that
  // resolver answered.
  for (const auto& probe : probes) {
    if (probe.path == RoutePath::kOutside) return "leaked";
  }
  // The first is the resolver the system asks: its answer is what name lookups get.
  if (probes.empty() || !probes.front().answered) return "unanswered";
  return "ok";
}

std::string Ipv6Verdict(RoutePath path) {
  switch (path) {
    case RoutePath::kOutside:
      return "direct";
    case RoutePath::kNone:
      return "blocked";
    case RoutePath::kTunnel:
    case RoutePath::kLoopback:
      break;
  }
  return "ok";
}

std::string TcpVerdict(RoutePath path, bool established) {
  // A loopback path or no route ends as "failed" even if `established` is true.
  if (path == RoutePath::kOutside) return "direct";
  return path == RoutePath::kTunnel && established ? "ok" : "failed";
}

std::vector<std::string> NameserversOf(std::string_view resolverFile) {
  std::vector<std::string> out;
  while (!resolverFile.empty()) {
    const auto end = resolverFile.find('\n');
    std::string_view line = resolverFile.substr(0, end);
    resolverFile.remove_prefix(end == std::string_view::npos ? resolverFile.size() : end + 1);
    constexpr std::string_view kKey = "nameserver";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    const auto stop = line.find_first_of(" \t\r#;");
    out.emplace_back(line.substr(0, stop));
  }
  return out;
}

std::vector<std::uint8_t> DnsQuery(std::uint16_t id, std::string_view name) {
  std::vector<std::uint8_t> query{static_cast<std::uint8_t>(id >> 8),
                                  static_cast<std::uint8_t>(id & 0xff),
                                  0x01,  // recursion desired
                                  0x00,
                                  0x00,
                                  0x01,  // one question
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
  // Each label is preceded by its length: "a.bc" becomes 1 'a' 2 'b' 'c'. The cut at 63 keeps the
  // two top bits of the length byte clear, which DNS reserves for other uses.
  while (!name.empty()) {
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    query.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(label.size(), 63)));
    query.insert(query.end(), label.begin(),
                 label.begin() + std::min<std::size_t>(label.size(), 63));
    name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
  }
  query.insert(query.end(), {0x00, 0x00, 0x1c, 0x00, 0x01});  // root, type AAAA, class IN
  return query;
}

bool AnswersQuery(std::uint16_t id, const std::uint8_t* reply, std::size_t size) {
  if (size < 12) return false;
  const bool isReply = (reply[2] & 0x80) != 0;
  // The response code is not read, so a reply reporting an error also counts as an answer.
  return isReply && reply[0] == (id >> 8) && reply[1] == (id & 0xff);
}

std::string UrlHost(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find_first_of(":/?#")));
}

LeakCheckTargets DefaultLeakCheckTargets() {
  LeakCheckTargets targets;
  targets.lookupName = UrlHost(settings::kProbeUrlOut);
  targets.ipv6Destination = "2606:4700:4700::1111";
  targets.tcpDestination = "1.1.1.1";
  return targets;
}

}  // namespace tervane
