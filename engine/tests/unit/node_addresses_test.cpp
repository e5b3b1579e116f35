/*
 * Checks that node host names in an Xray document can be replaced by resolved addresses without
 * losing the names that TLS and WebSocket still need. A profile is decoded and built into a
 * document, its host names are listed, and a map of addresses is then pinned into it in place. The
 * last test covers the lookup that produces such a map.
 */
#include "core/node_addresses.h"

#include <gtest/gtest.h>

#include "config/profile.h"
#include "config/xray_config.h"

namespace tervane {
namespace {

using nlohmann::json;

// The nodes come out as node-0 to node-4 in list order. Two share a host name, one has its own
// Host, one is already an address and one stays unresolved. EXPECT is used because ASSERT cannot
// return from a function with a result.
json GlobalDocument() {
  auto profile = DecodeProfile(R"({"mode":"global","direction":"out","selected":"auto","nodes":[
    {"id":"t","name":"T","type":"trojan","server":"node.example","port":443,"password":"p"},
    {"id":"v","name":"V","type":"vless","server":"node.example","port":8443,"uuid":"u",
     "security":"tls","network":"ws","path":"/ws"},
    {"id":"w","name":"W","type":"vless","server":"other.example","port":8443,"uuid":"u",
     "security":"tls","network":"ws","path":"/ws","host":"cdn.example"},
    {"id":"s","name":"S","type":"ss","server":"192.0.2.10","port":8388,"method":"aes-128-gcm",
     "password":"p"},
    {"id":"x","name":"X","type":"ss","server":"gone.example","port":8388,"method":"aes-128-gcm",
     "password":"p"}]})");
  EXPECT_TRUE(profile.ok());
  auto document = BuildXrayDocument(profile.value(), 1080, 1081);
  EXPECT_TRUE(document.ok()) << document.failure().text();
  return document.value();
}

// Returns a reference into `document`, which must outlive it. An unknown tag throws, which fails
// the test.
const json& Outbound(const json& document, const std::string& tag) {
  for (const auto& outbound : document["outbounds"]) {
    if (outbound["tag"] == tag) return outbound;
  }
  throw std::runtime_error("no outbound " + tag);
}

TEST(NodeAddresses, HostNamesArePinnedAndStillNamedForTlsAndWebSocket) {
  json document = GlobalDocument();
  EXPECT_EQ(NodeHostNames(document),
            (std::vector<std::string>{"node.example", "other.example", "gone.example"}));

  PinNodeAddresses(document, {{"node.example", "192.0.2.10"}, {"other.example", "2001:db8::1"}});

  const json& trojan = Outbound(document, "node-0");
  EXPECT_EQ(trojan["settings"]["servers"][0]["address"], "192.0.2.10");
  EXPECT_EQ(trojan["streamSettings"]["tlsSettings"]["serverName"], "node.example");

  const json& vless = Outbound(document, "node-1");
  EXPECT_EQ(vless["settings"]["vnext"][0]["address"], "192.0.2.10");
  EXPECT_EQ(vless["streamSettings"]["tlsSettings"]["serverName"], "node.example");
  // This node sets no host of its own, so the header takes the original server name. Where a host
  // is given, as in node-2 below, it is kept.
  EXPECT_EQ(vless["streamSettings"]["wsSettings"]["headers"]["Host"], "node.example");

  const json& withHost = Outbound(document, "node-2");
  EXPECT_EQ(withHost["settings"]["vnext"][0]["address"], "2001:db8::1");
  EXPECT_EQ(withHost["streamSettings"]["wsSettings"]["headers"]["Host"], "cdn.example");

  EXPECT_EQ(Outbound(document, "node-3")["settings"]["servers"][0]["address"], "192.0.2.10");
  EXPECT_EQ(Outbound(document, "node-4")["settings"]["servers"][0]["address"], "gone.example")
      << "a name that did not resolve is left to the core";
  // Pinned entries are now addresses, so a second listing finds only the name that is still open.
  EXPECT_TRUE(NodeHostNames(document) == std::vector<std::string>{"gone.example"});
}

// The .invalid domain is reserved and never resolves. Such a name is simply absent from the
// result, with no failure for the whole lookup.
TEST(NodeAddresses, ResolvesThroughTheSystemResolver) {
  const auto found = ResolveHosts({"localhost", "name.invalid"});
  ASSERT_TRUE(found.contains("localhost"));
  EXPECT_EQ(found.at("localhost"), "127.0.0.1");
  EXPECT_FALSE(found.contains("name.invalid"));
}

}  // namespace
}  // namespace tervane
