// Node host names are resolved once, before the connection's network changes, and the addresses
// written into the node outbounds. Once the system's DNS points into the tunnel, a core that looked
// a node's name up through the system resolver would send that query into its own tunnel, which
// needs the node it is trying to find.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tervane {

// Host name -> one address (IPv4 preferred); names that did not resolve are absent.
using HostAddresses = std::map<std::string, std::string>;
using HostResolver = std::function<HostAddresses(const std::vector<std::string>& hosts)>;

// The host names (not IP literals) that node outbounds ("node-…") connect to, without repeats.
std::vector<std::string> NodeHostNames(const nlohmann::json& document);

// Replaces the server host names of node outbounds by their addresses. The TLS server name and the
// WebSocket Host header keep naming the host, as they did when the core connected by name.
void PinNodeAddresses(nlohmann::json& document, const HostAddresses& addresses);

// One name's address (IPv4 preferred), empty when it did not resolve.
using HostLookup = std::function<std::string(const std::string& host)>;

// At most this many lookups run at once, each on a worker thread of its own.
inline constexpr std::size_t kResolveWorkers = 16;

// Resolves the names through the system resolver (or `lookup`), waiting at most `limit` in total.
// A profile may name thousands of hosts: a few workers take them in turn.
HostAddresses ResolveHosts(const std::vector<std::string>& hosts,
                           std::chrono::milliseconds limit = std::chrono::seconds(5),
                           HostLookup lookup = {});

}  // namespace tervane
