/*
 * Turns a connection profile into the proxy core's JSON document. BuildXrayConfig dumps what
 * BuildXrayDocument returns, which in turn wraps BuildDocument so that an exception becomes a
 * failure. BuildDocument validates the profile first, then walks the nodes once to build their
 * outbounds and to split their servers into addresses and host names; the rules and name servers
 * are derived from those lists. The pieces refer to each other by tag, so a tag changed in one
 * place must change in its counterparts too.
 */
#include "config/xray_config.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <exception>

#include "common/built_in_settings.h"
#include "config/cn_prefixes.h"

namespace tervane {

using nlohmann::json;

namespace {

constexpr int kRuleDnsTimeoutMs = 1500;
constexpr int kBootstrapDnsTimeoutMs = 2000;

json Field(json rule) {
  rule["type"] = "field";
  return rule;
}

// An explicit `sni` wins, then a host name in `server`. An IP literal without `sni` gives an empty
// string, because a TLS server name has to be a host name.
std::string ServerName(const Node& node) {
  if (!node.sni.empty()) return node.sni;
  return IsIpLiteral(node.server) ? std::string() : node.server;
}

std::string FingerprintOf(const Node& node) {
  return node.fingerprint.empty() ? std::string("chrome") : node.fingerprint;
}

// Name servers by mode and direction, before the bootstrap servers.
json DnsServers(const Profile& profile, const json& cn) {
  const bool home = profile.direction == "home";
  if (profile.mode == "direct") return json::array({"223.5.5.5", "119.29.29.29"});
  if (profile.mode == "global") {
    return home ? json::array({"223.5.5.5", "119.29.29.29"}) : json::array({"1.1.1.1", "8.8.8.8"});
  }
  // In rule mode the core accepts this server's answer only if it lies in `cn` and otherwise asks
  // the next entry, so the filtered server has to come first.
  json filtered = {{"address", "223.5.5.5"}, {"expectedIPs", cn}, {"timeoutMs", kRuleDnsTimeoutMs}};
  return json::array({std::move(filtered), "1.1.1.1", home ? "223.5.5.5" : "8.8.8.8"});
}

// A name server for the nodes' own host names. `skipFallback` keeps other names away from it, and
// its tag lets a rule in BuildDocument send its queries direct; otherwise finding a node's address
// could need a connection through that same node.
json BootstrapServer(std::string_view address, const json& nodeDomains) {
  return {{"address", address},
          {"domains", nodeDomains},
          {"tag", kDnsBootstrapTag},
          {"skipFallback", true},
          {"timeoutMs", kBootstrapDnsTimeoutMs}};
}

// The rules after the common ones. `route` holds the catch-all's "outboundTag" or "balancerTag".
void AppendModeTail(const Profile& profile, const json& catchAll, const json& route, const json& cn,
                    json& rules) {
  const json everythingDirect = Field({{"network", "tcp,udp"}, {"outboundTag", kDirectTag}});
  if (profile.mode == "direct") {
    rules.push_back(everythingDirect);
    return;
  }
  // QUIC to 443 is refused so that applications fall back to TCP through the proxy.
  rules.push_back(Field({{"network", "udp"}, {"port", "443"}, {"outboundTag", kBlockTag}}));
  if (profile.mode == "global") {
    rules.push_back(catchAll);
  } else if (profile.direction == "out") {
    // Going out, `cn` destinations stay direct and the rest uses the node. The home branch below
    // is the mirror image: only `cn` goes to the node, and the rest is direct.
    rules.push_back(Field({{"ip", cn}, {"outboundTag", kDirectTag}}));
    rules.push_back(catchAll);
  } else {
    json toNode = Field({{"ip", cn}});
    // Merging `route` adds whichever key it holds, so the same rule serves a single node and the
    // balancer.
    toNode.update(route);
    rules.push_back(std::move(toNode));
    rules.push_back(everythingDirect);
  }
}

json Inbounds(int socksPort, int httpPort) {
  // With `routeOnly` false, a host name sniffed from the traffic replaces the destination itself
  // instead of only guiding the choice of rule. The tag is also what the port 53 rule in
  // BuildDocument matches on.
  json socks = {
      {"tag", kSocksInTag},
      {"listen", "127.0.0.1"},
      {"port", socksPort},
      {"protocol", "socks"},
      {"settings", {{"udp", true}, {"auth", "noauth"}}},
      {"sniffing",
       {{"enabled", true}, {"destOverride", json::array({"http", "tls"})}, {"routeOnly", false}}}};
  json http = {
      {"tag", kHttpInTag}, {"listen", "127.0.0.1"}, {"port", httpPort}, {"protocol", "http"}};
  return json::array({std::move(socks), std::move(http)});
}

json FixedOutbounds() {
  return json::array({
      {{"tag", kDirectTag}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "UseIP"}}}},
      {{"tag", kBlockTag}, {"protocol", "blackhole"}},
      {{"tag", kDnsOutTag}, {"protocol", "dns"}},
  });
}

Result<json> BuildDocument(Profile profile, int socksPort, int httpPort) {
  // May rewrite an empty `selected`, so it has to run before `automatic` is computed. `profile` is
  // a by-value copy, and the caller's object keeps its empty field.
  if (auto fault = validate(profile)) return *fault;
  const bool direct = profile.mode == "direct";
  const bool automatic = !direct && profile.selected == "auto";

  json route = json::object();
  json nodeOutbounds = json::array();
  json nodeAddresses = json::array();  // NI: servers that are IP literals
  json nodeDomains = json::array();    // ND: "full:" + host name, duplicates kept
  // Runs in direct mode too, although the outbounds are dropped there: an unusable node fails the
  // build in every mode, and the address lists still feed the rules. The tag carries the position
  // in `profile.nodes`, which NodeIndexOfTag can recover.
  for (std::size_t i = 0; i < profile.nodes.size(); ++i) {
    const Node& node = profile.nodes[i];
    auto built = Outbound(node, NodeTag(i));
    if (!built) return built.failure();
    nodeOutbounds.push_back(std::move(built).value());
    if (IsIpLiteral(node.server)) {
      nodeAddresses.push_back(node.server);
    } else {
      // "full:" asks for an exact match, so subdomains of a node's host name are not covered.
      nodeDomains.push_back("full:" + node.server);
    }
    if (node.id == profile.selected) route = {{"outboundTag", NodeTag(i)}};
  }
  if (automatic) route = {{"balancerTag", kAutoBalancerTag}};
  json catchAll = Field({{"network", "tcp,udp"}});
  // In direct mode `route` may still be an empty object here, leaving a rule without a target;
  // AppendModeTail returns before using it in that mode.
  catchAll.update(route);

  json cn = json::array();
  // Filled in rule mode only, since the other modes return or branch away before reading `cn`.
  if (profile.mode == "rule") {
    for (auto& prefix : cnPrefixes()) cn.push_back(std::move(prefix));
  }

  json rules = json::array();
  // The first matching rule wins, so DNS capture stands ahead of the private ranges; otherwise a
  // query to a resolver on the local network would leave directly and bypass the document's name
  // servers.
  rules.push_back(Field(
      {{"inboundTag", json::array({kSocksInTag})}, {"port", "53"}, {"outboundTag", kDnsOutTag}}));
  rules.push_back(Field({{"ip", privateCIDRs()}, {"outboundTag", kDirectTag}}));
  // The same condition guards the bootstrap servers added further down. The two must change
  // together, or those servers' queries would fall through to the later rules.
  if (!direct && !nodeDomains.empty()) {
    rules.push_back(
        Field({{"inboundTag", json::array({kDnsBootstrapTag})}, {"outboundTag", kDirectTag}}));
  }
  // This rule and the next precede the mode's tail, so traffic to the nodes' own servers goes
  // direct instead of being sent through a node.
  if (!nodeDomains.empty()) {
    rules.push_back(Field({{"domain", nodeDomains}, {"outboundTag", kDirectTag}}));
  }
  if (!nodeAddresses.empty()) {
    rules.push_back(Field({{"ip", nodeAddresses}, {"outboundTag", kDirectTag}}));
  }
  AppendModeTail(profile, catchAll, route, cn, rules);

  json servers = DnsServers(profile, cn);
  if (!direct && !nodeDomains.empty()) {
    servers.push_back(BootstrapServer("223.5.5.5", nodeDomains));
    servers.push_back(BootstrapServer("1.1.1.1", nodeDomains));
  }

  // The core sends traffic that matches no rule to the first outbound. That is node 0 when nodes
  // are in use, and "direct" in direct mode, where the node outbounds are left out.
  json outbounds = direct ? json::array() : std::move(nodeOutbounds);
  for (auto& fixed : FixedOutbounds()) outbounds.push_back(std::move(fixed));

  // "IPOnDemand" makes the core resolve a host name as soon as it meets an IP rule, so the private
  // and `cn` ranges also apply to connections made by name.
  json routing = {{"domainStrategy", "IPOnDemand"}, {"rules", std::move(rules)}};
  json document = {
      {"log", {{"loglevel", "warning"}, {"access", "none"}}},
      {"stats", json::object()},
      {"policy", {{"system", {{"statsInboundUplink", true}, {"statsInboundDownlink", true}}}}},
      {"inbounds", Inbounds(socksPort, httpPort)},
      {"outbounds", std::move(outbounds)},
      {"dns",
       {{"servers", std::move(servers)}, {"queryStrategy", "UseIPv4"}, {"tag", kDnsInternalTag}}},
  };
  if (automatic) {
    const char* probe =
        profile.direction == "home" ? settings::kProbeUrlHome : settings::kProbeUrlOut;
    // Selectors match by tag prefix: "node-" covers all node outbounds and none of the fixed ones.
    // The "leastPing" strategy below ranks nodes by what this observatory measures, so the two
    // blocks belong together; the fallback names the first node for when none can be picked.
    document["observatory"] = {{"subjectSelector", json::array({kNodeTagPrefix})},
                               {"probeURL", probe},
                               {"probeInterval", "30s"},
                               {"enableConcurrency", true}};
    routing["balancers"] = json::array({{{"tag", kAutoBalancerTag},
                                         {"selector", json::array({kNodeTagPrefix})},
                                         {"strategy", {{"type", "leastPing"}}},
                                         {"fallbackTag", NodeTag(0)}}});
  }
  // Attached last because the automatic case still adds balancers to `routing`, which is moved
  // from here.
  document["routing"] = std::move(routing);
  return document;
}

}  // namespace

const std::vector<std::string>& privateCIDRs() {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const std::vector<std::string> ranges = {
      "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
      "192.168.0.0/16", "224.0.0.0/4",   "::1/128",     "fc00::/7",       "fe80::/10"};
  return ranges;
}

std::string NodeTag(std::size_t index) {
  return std::string(kNodeTagPrefix) + std::to_string(index);
}

std::optional<std::size_t> NodeIndexOfTag(std::string_view tag) {
  if (!tag.starts_with(kNodeTagPrefix)) return std::nullopt;
  tag.remove_prefix(kNodeTagPrefix.size());
  if (tag.empty() || tag.front() < '0' || tag.front() > '9') return std::nullopt;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), index);
  // Parsing stops at the first non-digit, so the end must be reached: "node-12" gives 12, while
  // "node-1a" stops after the 1 and gives nothing. A number too large for size_t sets `error` and
  // gives nothing as well.
  if (error != std::errc() || end != tag.data() + tag.size()) return std::nullopt;
  return index;
}

bool IsIpLiteral(std::string_view server) {
  // The overload with an error code makes a host name an ordinary false instead of an exception.
  // The text is only parsed, never looked up.
  boost::system::error_code error;
  boost::asio::ip::make_address(std::string(server), error);
  return !error;
}

// Security is settled before the transport, so a node with both wrong reports its security type.
Result<json> StreamSettings(const Node& node) {
  json stream = {{"network", node.network.empty() ? std::string("tcp") : node.network}};
  const std::string serverName = ServerName(node);
  if (node.security == "tls") {
    stream["security"] = "tls";
    stream["tlsSettings"] = {{"serverName", serverName},
                             {"allowInsecure", node.insecure},
                             {"fingerprint", FingerprintOf(node)}};
  } else if (node.security == "none" || node.security.empty()) {
    stream["security"] = "none";
  } else if (node.security == "reality") {
    if (node.publicKey.empty()) return Failure(Format("节点 %s 缺少 REALITY 公钥", {node.name}));
    stream["security"] = "reality";
    stream["realitySettings"] = {{"serverName", serverName},
                                 {"fingerprint", FingerprintOf(node)},
                                 {"publicKey", node.publicKey},
                                 {"shortId", node.shortId}};
  } else {
    return Failure(Format("节点 %s 安全类型 %q 不支持", {node.name, node.security}));
  }

  // Read back from `stream` so that an empty network is already "tcp". The reference survives the
  // insertions below because a std::map does not move its elements.
  const std::string& network = stream["network"].get_ref<const std::string&>();
  if (network == "ws") {
    json ws = {{"path", node.path}};
    if (!node.host.empty()) ws["headers"] = {{"Host", node.host}};
    stream["wsSettings"] = std::move(ws);
  } else if (network == "grpc") {
    stream["grpcSettings"] = {{"serviceName", node.path}};
  } else if (network != "tcp") {
    return Failure(Format("节点 %s 传输 %q 不支持", {node.name, node.network}));
  }
  return stream;
}

Result<json> Outbound(const Node& node, std::string_view tag) {
  json result = {{"tag", tag}};
  if (node.type == "vless") {
    if (node.uuid.empty()) return Failure(Format("节点 %s 缺少 UUID", {node.name}));
    json user = {{"id", node.uuid}, {"encryption", "none"}};
    if (!node.flow.empty()) user["flow"] = node.flow;
    result["protocol"] = "vless";
    result["settings"] = {{"vnext", json::array({{{"address", node.server},
                                                  {"port", node.port},
                                                  {"users", json::array({std::move(user)})}}})}};
    auto stream = StreamSettings(node);
    if (!stream) return stream.failure();
    result["streamSettings"] = std::move(stream).value();
  } else if (node.type == "trojan") {
    if (node.password.empty()) return Failure(Format("节点 %s 缺少密码", {node.name}));
    result["protocol"] = "trojan";
    result["settings"] = {{"servers", json::array({{{"address", node.server},
                                                    {"port", node.port},
                                                    {"password", node.password}}})}};
    // For trojan an empty security means TLS, whereas StreamSettings would read it as none. The
    // default goes into a copy because `node` is const; an explicit "none" is kept.
    Node withTls = node;
    if (withTls.security.empty()) withTls.security = "tls";
    auto stream = StreamSettings(withTls);
    if (!stream) return stream.failure();
    result["streamSettings"] = std::move(stream).value();
  } else if (node.type == "ss") {
    // This branch adds no stream settings, so a shadowsocks node's network and security fields
    // have no effect, not even as errors.
    if (node.password.empty() || node.method.empty()) {
      return Failure(Format("节点 %s 缺少加密方式或密码", {node.name}));
    }
    result["protocol"] = "shadowsocks";
    result["settings"] = {{"servers", json::array({{{"address", node.server},
                                                    {"port", node.port},
                                                    {"method", node.method},
                                                    {"password", node.password}}})}};
  } else {
    return Failure(Format("节点 %s 协议 %q 不支持", {node.name, node.type}));
  }
  return result;
}

Result<json> BuildXrayDocument(Profile profile, int socksPort, int httpPort) {
  // Failures from validation and from the nodes pass through unchanged; only exceptions, such as
  // those thrown by the JSON library, are converted here.
  try {
    return BuildDocument(std::move(profile), socksPort, httpPort);
  } catch (const std::exception& error) {
    return Failure(error.what());
  }
}

Result<std::string> BuildXrayConfig(Profile profile, int socksPort, int httpPort) {
  auto document = BuildXrayDocument(std::move(profile), socksPort, httpPort);
  if (!document) return document.failure();
  return DumpJson(*document);
}

std::string DumpJson(const json& value) {
  // An indent of -1 gives compact text on one line, and false leaves non-ASCII characters
  // unescaped. Without the replace handler, dump would throw on invalid UTF-8, and BuildXrayConfig
  // calls this outside the try block.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tervane
