/*
 * Collects the host names that node outbounds connect to, looks them up in parallel and writes the
 * addresses back into the document. Collecting and replacing share one walk over an outbound's
 * server entries, so both see the same fields. The map that ResolveHosts builds is the one
 * PinNodeAddresses takes, and a name absent from it stays in the document unchanged.
 */
#include "core/node_addresses.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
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

HostAddresses ResolveHosts(const std::vector<std::string>& hosts, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    HostAddresses found;
    std::size_t pending = 0;
  };
  // Shared ownership lets a lookup thread that outlives this call still lock the mutex and store
  // its answer; locals of this function would be gone by then.
  auto shared = std::make_shared<Shared>();
  shared->pending = hosts.size();
  for (const auto& host : hosts) {
    // A system lookup cannot be cancelled: one that outlives the limit finishes on its own thread
    // and its answer is dropped.
    std::thread([shared, host] {
      std::string chosen;
      boost::asio::io_context io;
      boost::asio::ip::tcp::resolver resolver(io);
      boost::system::error_code ec;
      const auto results = resolver.resolve(host, "", ec);
      if (!ec) {
        for (const auto& entry : results) {
          const auto address = entry.endpoint().address();
          // The first IPv4 entry ends the search, while an IPv6 one is only kept as a fallback:
          // IPv6, IPv4, IPv4 yields the second entry.
          if (address.is_v4()) {
            chosen = address.to_string();
            break;
          }
          if (chosen.empty()) chosen = address.to_string();
        }
      }
      std::lock_guard lock(shared->mutex);
      if (!chosen.empty()) shared->found.emplace(host, chosen);
      // A failed lookup counts down too; otherwise one bad name would make the caller wait for the
      // whole limit.
      --shared->pending;
      shared->done.notify_all();
    }).detach();
  }
  std::unique_lock lock(shared->mutex);
  // The predicate is tested before sleeping, so an empty host list returns at once. On a time-out
  // the names found so far are returned, copied while the lock is still held so that late threads
  // cannot change the map meanwhile.
  shared->done.wait_for(lock, limit, [&] { return shared->pending == 0; });
  return shared->found;
}

}  // namespace tervane
