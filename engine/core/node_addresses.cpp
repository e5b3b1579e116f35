#include "core/node_addresses.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "config/xray_config.h"

namespace tervane {
namespace {

using nlohmann::json;

bool IsNodeOutbound(const json& outbound) {
  const auto tag = outbound.find("tag");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "node-3" passes, "my-node-3" does not.
  return tag != outbound.end() && tag->is_string() &&
         tag->get_ref<const std::string&>().rfind("node-", 0) == 0;
}

// The server entries of an outbound: "vnext" (VLESS) or "servers" (Trojan, Shadowsocks).
template <class Visit>
void ForEachServer(json& outbound, Visit visit) {
  const auto settings = outbound.find("settings");
  if (settings == outbound.end() || !settings->is_object()) return;
  for (const char* list : {"vnext", "servers"}) {
    const auto servers = settings->find(list);
    if (servers == settings->end() || !servers->is_array()) continue;
    for (auto& server : *servers) {
      const auto address = server.find("address");
      if (address != server.end() && address->is_string()) visit(*address);
    }
  }
}

std::string SystemLookup(const std::string& host) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto results = resolver.resolve(host, "", ec);
  std::string chosen;
  if (ec) return chosen;
  for (const auto& entry : results) {
    const auto address = entry.endpoint().address();
    if (address.is_v4()) return address.to_string();
    if (chosen.empty()) chosen = address.to_string();
  }
  return chosen;
}

}  // namespace

std::vector<std::string> NodeHostNames(const json& document) {
  std::vector<std::string> hosts;
  std::set<std::string> seen;
  // ForEachServer hands out mutable references, so the walk needs a copy of the const document's
  // outbounds; a missing list becomes an empty one.
  json copy = document.value("outbounds", json::array());
  for (auto& outbound : copy) {
    if (!IsNodeOutbound(outbound)) continue;
    ForEachServer(outbound, [&](json& address) {
      const auto& host = address.get_ref<const std::string&>();
      // insert().second is true only for a name's first appearance, so the vector keeps document
      // order without repeats.
      if (!host.empty() && !IsIpLiteral(host) && seen.insert(host).second) hosts.push_back(host);
    });
  }
  return hosts;
}

void PinNodeAddresses(json& document, const HostAddresses& addresses) {
  const auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return;
  for (auto& outbound : *outbounds) {
    if (!IsNodeOutbound(outbound)) continue;
    std::string pinnedHost;
    ForEachServer(outbound, [&](json& address) {
      const auto found = addresses.find(address.get<std::string>());
      if (found == addresses.end()) return;
      // The name comes from the map's key because the next line overwrites the field that held it.
      // With several servers replaced, the last one's name remains.
      pinnedHost = found->first;
      address = found->second;
    });
    if (pinnedHost.empty()) continue;
    auto stream = outbound.find("streamSettings");
    if (stream == outbound.end() || !stream->is_object()) continue;
    const auto ws = stream->find("wsSettings");
    if (ws != stream->end() && ws->is_object()) {
      json& headers = (*ws)["headers"];
      if (!headers.is_object()) headers = json::object();
      // A Host header that is already present wins over the pinned name.
      if (!headers.contains("Host")) headers["Host"] = pinnedHost;
    }
  }
}

HostAddresses ResolveHosts(const std::vector<std::string>& hosts, std::chrono::milliseconds limit,
                           HostLookup lookup) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  struct Shared {
    std::vector<std::string> hosts;
    HostLookup lookup;
    std::mutex mutex;
    std::condition_variable done;
    HostAddresses found;
    std::size_t next = 0;
    std::size_t answered = 0;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  shared->hosts = hosts;
  shared->lookup = lookup ? std::move(lookup) : HostLookup(SystemLookup);
  // A system lookup cannot be cancelled: a worker still waiting for one at the deadline finishes
  // it on its own, drops the answer and takes no further name.
  const auto work = [shared] {
    for (;;) {
      std::string host;
      {
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned || shared->next == shared->hosts.size()) return;
        host = shared->hosts[shared->next++];
      }
      std::string address;
      try {
        address = shared->lookup(host);
      } catch (const std::exception&) {
        // A lookup that fails in any way leaves the name to the core.
      }
      std::lock_guard lock(shared->mutex);
      if (!address.empty()) shared->found.emplace(host, address);
      ++shared->answered;
      shared->done.notify_all();
    }
  };
  std::size_t started = 0;
  for (; started < std::min(kResolveWorkers, hosts.size()); ++started) {
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      break;  // fewer workers then; with none at all the names are left to the core
    }
  }
  std::unique_lock lock(shared->mutex);
  if (started > 0) {
    shared->done.wait_until(lock, deadline, [&] { return shared->answered == hosts.size(); });
  }
  shared->abandoned = true;
  return shared->found;
}

}  // namespace tervane
