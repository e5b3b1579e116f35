// The proxy core's configuration document, built from a connection profile and the two local
// inbound ports. Objects come out with sorted keys (nlohmann::json keeps them in a std::map); the
// order of every array is part of the document's meaning.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "config/profile.h"

namespace tervane {

// Tags that link the document's pieces.
inline constexpr std::string_view kSocksInTag = "socks-in";
inline constexpr std::string_view kHttpInTag = "http-in";
inline constexpr std::string_view kNodeTagPrefix = "node-";
inline constexpr std::string_view kDirectTag = "direct";
inline constexpr std::string_view kBlockTag = "block";
inline constexpr std::string_view kDnsOutTag = "dns-out";
inline constexpr std::string_view kAutoBalancerTag = "auto";
inline constexpr std::string_view kDnsBootstrapTag = "dns-bootstrap";
inline constexpr std::string_view kDnsInternalTag = "dns-internal";

// Ranges that always go direct, in document order.
const std::vector<std::string>& privateCIDRs();

// "node-<index>".
std::string NodeTag(std::size_t index);

// The node index in a tag "node-<i>", if the tag has exactly that form.
std::optional<std::size_t> NodeIndexOfTag(std::string_view tag);

// Whether `server` is an IPv4 or IPv6 address literal rather than a host name.
bool IsIpLiteral(std::string_view server);

// One node's transport object ("network", "security" and their settings).
Result<nlohmann::json> StreamSettings(const Node& node);

// One node's outbound object under `tag`.
Result<nlohmann::json> Outbound(const Node& node, std::string_view tag);

// The whole document as a JSON value; the profile is validated first. An empty "selected" counts
// as "auto" inside this call only.
Result<nlohmann::json> BuildXrayDocument(Profile profile, int socksPort, int httpPort);

// The whole document as JSON text.
Result<std::string> BuildXrayConfig(Profile profile, int socksPort, int httpPort);

// JSON text of any value, with invalid UTF-8 replaced instead of failing.
std::string DumpJson(const nlohmann::json& value);

}  // namespace tervane
