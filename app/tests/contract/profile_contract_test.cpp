// The connection profile crosses from the app to the engine as JSON text. Here the app's own
// writing (nodes parsed from a Clash text, written with ProxyNode::toEngine) is read by the
// engine's own decoder, validator and configuration builder, so that a key the two sides spell
// differently, or a mode or direction name one side does not know, fails here.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/profile.h"
#include "config/xray_config.h"
#include "core/core_flavour.h"
#include "core/domain/enums.h"
#include "sources/clash/clash_parser.h"

namespace tervane {
namespace {

using app::Direction;
using app::ProxyMode;
using app::ProxyNode;

// One node of each kind and transport the app understands, with every field set somewhere.
constexpr std::string_view kSubscription = R"(proxies:
  - {name: trojan-tcp, type: trojan, server: t.example.net, port: 443, password: tp,
     sni: sni.example.net, client-fingerprint: firefox}
  - {name: trojan-ws, type: trojan, server: 192.0.2.10, port: 8443, password: tp2, network: ws,
     ws-opts: {path: /tws, headers: {Host: cdn.example.net}}, skip-cert-verify: true}
  - {name: trojan-grpc, type: trojan, server: g.example.net, port: 443, password: tp3,
     network: grpc, grpc-opts: {grpc-service-name: tsvc}}
  - {name: vless-plain, type: vless, server: v.example.net, port: 80, network: tcp,
     uuid: 0b0e2f6c-8d0e-4c1f-9a55-6f1d3c2b1a00}
  - {name: vless-tls-ws, type: vless, server: v2.example.net, port: 443, tls: true,
     uuid: 1b0e2f6c-8d0e-4c1f-9a55-6f1d3c2b1a01, servername: s.example.net, network: ws,
     ws-opts: {path: /vws, headers: {Host: h.example.net}}}
  - {name: vless-reality, type: vless, server: r.example.net, port: 443, flow: xtls-rprx-vision,
     uuid: 2b0e2f6c-8d0e-4c1f-9a55-6f1d3c2b1a02, servername: www.example.com,
     client-fingerprint: chrome, reality-opts: {public-key: pk-one, short-id: 0a1b}}
  - {name: vless-reality-grpc, type: vless, server: '2001:db8::1', port: 443,
     uuid: 3b0e2f6c-8d0e-4c1f-9a55-6f1d3c2b1a03, network: grpc,
     grpc-opts: {grpc-service-name: rsvc}, reality-opts: {public-key: pk-two}}
  - {name: 香港 ss, type: ss, server: s.example.net, port: 8388, cipher: aes-256-gcm,
     password: sp}
)";

QList<ProxyNode> subscriptionNodes() {
  return app::parseClash(kSubscription).nodes;
}

// The profile as the app writes it: keys in order, no nodes in direct mode.
std::string profileText(const QList<ProxyNode>& nodes, ProxyMode mode, Direction direction,
                        const QString& selected) {
  // Starts as an explicit array, so direct mode writes "nodes" as [] and not as null.
  auto list = nlohmann::ordered_json::array();
  if (mode != ProxyMode::direct) {
    for (const auto& node : nodes) list.push_back(node.toEngine());
  }
  // The short keys stand before the node list, which the trace in the second test relies on: it
  // shows only the first 80 characters.
  const nlohmann::ordered_json profile{{"mode", app::enumName(mode).toStdString()},
                                       {"direction", app::enumName(direction).toStdString()},
                                       {"selected", selected.toStdString()},
                                       {"nodes", list}};
  return profile.dump();
}

// The text() overloads bring QString, std::string and bool to one form, so values of the two sides
// compare as strings. A number or a const char* would silently convert to the bool overload and
// become "true" or "false".
std::string text(const QString& value) {
  return value.toStdString();
}
std::string text(const std::string& value) {
  return value;
}
std::string text(bool value) {
  return value ? "true" : "false";
}

struct Field {
  const char* name;
  std::function<std::string(const ProxyNode&)> app;
  std::function<std::string(const Node&)> engine;
};

// The app member is called as a method and the engine member read as data. The name is the engine
// member turned into a string, so a failure message shows the engine's spelling.
#define TERVANE_FIELD(appMember, engineMember)                                                     \
  Field {                                                                                          \
#engineMember,                                                                                 \
        [](const ProxyNode&                                                                        \
               n) { return text(n.appMember()); },                                                 \
                                                [](const Node& n) { return text(n.engineMember); } \
  }

// A field is compared only if it has a row here, so a new one needs its own. The port is written
// out with std::to_string because text() would pick the bool overload and reduce 443 and 80 alike
// to "true".
const Field kFields[] = {
    TERVANE_FIELD(id, id),
    TERVANE_FIELD(name, name),
    TERVANE_FIELD(type, type),
    TERVANE_FIELD(server, server),
    Field{"port", [](const ProxyNode& n) { return std::to_string(n.port()); },
          [](const Node& n) { return std::to_string(n.port); }},
    TERVANE_FIELD(password, password),
    TERVANE_FIELD(uuid, uuid),
    TERVANE_FIELD(method, method),
    TERVANE_FIELD(flow, flow),
    TERVANE_FIELD(security, security),
    TERVANE_FIELD(sni, sni),
    TERVANE_FIELD(insecure, insecure),
    TERVANE_FIELD(fingerprint, fingerprint),
    TERVANE_FIELD(publicKey, publicKey),
    TERVANE_FIELD(shortId, shortId),
    TERVANE_FIELD(network, network),
    TERVANE_FIELD(path, path),
    TERVANE_FIELD(host, host),
};
#undef TERVANE_FIELD

// Sends the parsed nodes through the app's writer and the engine's decoder, then compares them
// field by field and by position, so a changed order fails as well. Global mode is used because
// direct mode writes no nodes.
TEST(ProfileContract, EveryNodeFieldArrivesUnderItsName) {
  const auto nodes = subscriptionNodes();
  // Pins the number of entries, so a node the parser drops cannot shrink the coverage unnoticed.
  ASSERT_EQ(nodes.size(), 8);
  const auto profile =
      DecodeProfile(profileText(nodes, ProxyMode::global, Direction::out, QStringLiteral("auto")));
  ASSERT_TRUE(profile) << profile.failure().text();
  // Asserted before the loop, which indexes the decoded nodes by the app's count.
  ASSERT_EQ(profile->nodes.size(), static_cast<std::size_t>(nodes.size()));

  for (const auto& field : kFields) {
    // A field that is empty on every node would pass below even when misspelled.
    bool carried = false;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      const auto sent = field.app(nodes[i]);
      // Zero and false count as empty, being what an unset number or flag reads as; one node with
      // a real value is enough, as the 443 of the first entry is for the port.
      carried = carried || !(sent.empty() || sent == "0" || sent == "false");
      EXPECT_EQ(field.engine(profile->nodes[static_cast<std::size_t>(i)]), sent)
          << field.name << " of " << nodes[i].id().toStdString();
    }
    EXPECT_TRUE(carried) << "no node of the subscription sets " << field.name;
  }
}

// Runs 3 modes × 2 directions × 3 selections, 18 profiles, through decoding, validation, building
// and the core check. The ASSERT lines stop at a broken step because later lines use its result.
TEST(ProfileContract, EngineBuildsTheCoreDocumentForEveryModeAndDirection) {
  const auto nodes = subscriptionNodes();
  ASSERT_FALSE(nodes.isEmpty());
  const CoreVersion xray{CoreFlavour::Xray, 25, 3, 6};
  for (const auto mode : {ProxyMode::rule, ProxyMode::global, ProxyMode::direct}) {
    for (const auto direction : {Direction::out, Direction::home}) {
      // Covers "auto", no selection and a concrete node. In direct mode that id names a node the
      // text does not carry, and the profile is still expected to pass.
      for (const auto& selected : {QStringLiteral("auto"), QString(), nodes[5].id()}) {
        const auto textOfProfile = profileText(nodes, mode, direction, selected);
        SCOPED_TRACE(textOfProfile.substr(0, 80));
        auto profile = DecodeProfile(textOfProfile);
        ASSERT_TRUE(profile) << profile.failure().text();
        // Validation gets a copy, so the document is built from the profile as decoded even if
        // validating changes its argument.
        auto checked = profile.value();
        const auto invalid = validate(checked);
        ASSERT_FALSE(invalid) << invalid->text();

        const auto document = BuildXrayDocument(profile.value(), 10808, 10809);
        ASSERT_TRUE(document) << document.failure().text();
        const auto refused = CheckCoreSupports(xray, *document, profile->nodes);
        EXPECT_FALSE(refused) << refused->text();
        if (mode == ProxyMode::direct) continue;

        // Every node became its outbound, with the protocol and transport the app meant.
        const auto& outbounds = document->at("outbounds");
        // The node outbounds come first, in node order, followed by three more that are only
        // counted: 8 nodes give 11.
        ASSERT_EQ(outbounds.size(), static_cast<std::size_t>(nodes.size()) + 3);
        for (qsizetype i = 0; i < nodes.size(); ++i) {
          const auto& node = nodes[i];
          const auto& outbound = outbounds[static_cast<std::size_t>(i)];
          EXPECT_EQ(outbound.at("tag"), NodeTag(static_cast<std::size_t>(i)));
          const std::string protocol =
              node.type() == u"ss" ? "shadowsocks" : node.type().toStdString();
          EXPECT_EQ(outbound.at("protocol"), protocol) << node.id().toStdString();
          // The stream checks are left out for these nodes; at() would throw if the outbound had
          // no "streamSettings".
          if (node.type() == u"ss") continue;
          const auto& stream = outbound.at("streamSettings");
          EXPECT_EQ(stream.at("security"), node.security().toStdString());
          // An empty network on the app's side stands for TCP, which the document has to name.
          EXPECT_EQ(stream.at("network"),
                    node.network().isEmpty() ? "tcp" : node.network().toStdString());
        }
      }
    }
  }
}

}  // namespace
}  // namespace tervane
