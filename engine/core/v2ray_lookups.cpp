#include "core/v2ray_lookups.h"

#include "config/xray_config.h"

namespace tervane {

using nlohmann::json;

namespace {

// The route of {"type": "field", "network": "tcp,udp", <route>}; null for any other rule.
json CatchAllRoute(const json& rule) {
  if (!rule.is_object() || rule.value("network", "") != "tcp,udp") return nullptr;
  json route = json::object();
  for (const auto& [key, value] : rule.items()) {
    if (key == "outboundTag" || key == "balancerTag") {
      route[key] = value;
    } else if (key != "type" && key != "network") {
      return nullptr;
    }
  }
  return route.size() == 1 ? route : json(nullptr);
}

}  // namespace

void RouteHttpInNamesUnresolved(json& document) {
  auto routing = document.find("routing");
  if (routing == document.end() || !routing->is_object()) return;
  auto rules = routing->find("rules");
  if (rules == routing->end() || !rules->is_array() || rules->empty()) return;
  json route = CatchAllRoute(rules->back());
  if (route.is_null()) return;
  std::size_t firstAddressRule = 0;
  while (firstAddressRule < rules->size() && !(*rules)[firstAddressRule].contains("ip")) {
    ++firstAddressRule;
  }
  // Any non-empty host name; a destination given as an address has none and passes by.
  json byName = {{"type", "field"},
                 {"inboundTag", json::array({kHttpInTag})},
                 {"domain", json::array({"regexp:."})}};
  byName.update(route);
  rules->insert(rules->begin() + static_cast<std::ptrdiff_t>(firstAddressRule), std::move(byName));
}

}  // namespace tervane
