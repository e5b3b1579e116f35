#include "core/observation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "config/xray_config.h"

namespace tervane {

std::string pickCurrent(const std::vector<OutboundStatus>& statuses, const std::vector<Node>& nodes,
                        std::map<std::string, std::int64_t>& delays) {
  const Node* best = nullptr;
  std::int64_t bestDelay = -1;
  for (const auto& status : statuses) {
    const auto index = NodeIndexOfTag(status.tag);
    if (!index || *index >= nodes.size()) continue;
    const Node& node = nodes[*index];
    if (!status.alive) {
      delays[node.id] = -1;
      continue;
    }
    delays[node.id] = status.delayMs;
    // A negative bestDelay means no live node has been taken yet. The strict comparison keeps the
    // earlier node on a tie: delays of 80, 50 and 50 pick the second.
    if (bestDelay < 0 || status.delayMs < bestDelay) {
      best = &node;
      bestDelay = status.delayMs;
    }
  }
  return best != nullptr ? best->id : std::string();
}

std::string TrafficText(std::uint64_t up, std::uint64_t down) {
  return "{\"up\":" + std::to_string(up) + ",\"down\":" + std::to_string(down) + "}";
}

std::string ObservationText(std::string_view current,
                            const std::map<std::string, std::int64_t>& delays) {
  // A default-constructed json is null, so without object() an empty map would be written as null
  // instead of {}.
  nlohmann::json delayObject = nlohmann::json::object();
  for (const auto& [id, delay] : delays) delayObject[id] = delay;
  return "{\"current\":" + DumpJson(std::string(current)) + ",\"delays\":" + DumpJson(delayObject) +
         "}";
}

namespace {

// A delay is whole milliseconds from zero up; anything else (negative, fractional, beyond what an
// int64 holds) is no measurement at all, so it can never win the automatic choice.
std::optional<std::int64_t> DelayMs(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto ms = value.get<std::uint64_t>();
    if (ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(ms);
  }
  if (value.is_number_integer()) {
    const auto ms = value.get<std::int64_t>();
    return ms >= 0 ? std::optional(ms) : std::nullopt;
  }
  if (value.is_number_float()) {
    const double ms = value.get<double>();
    // 2^63 is the first double past the int64 range; NaN fails both comparisons.
    if (!(ms >= 0 && ms < 9223372036854775808.0) || ms != std::floor(ms)) return {};
    return static_cast<std::int64_t>(ms);
  }
  return {};
}

}  // namespace

std::optional<std::vector<OutboundStatus>> ParseObservatory(std::string_view metrics) {
  const auto vars = nlohmann::json::parse(metrics, nullptr, false);
  if (vars.is_discarded() || !vars.is_object()) return std::nullopt;
  const auto observatory = vars.find("observatory");
  if (observatory == vars.end() || !observatory->is_object()) return std::nullopt;
  std::vector<OutboundStatus> statuses;
  for (const auto& [tag, entry] : observatory->items()) {
    if (!entry.is_object()) continue;
    OutboundStatus status{tag, false, 0};
    // Empty values are left out of the report: a missing "alive" means dead, a missing delay 0.
    if (auto alive = entry.find("alive"); alive != entry.end() && alive->is_boolean()) {
      status.alive = alive->get<bool>();
    }
    if (auto delay = entry.find("delay"); delay != entry.end() && delay->is_number()) {
      if (const auto ms = DelayMs(*delay)) {
        status.delayMs = *ms;
      } else {
        status.alive = false;
      }
    }
    statuses.push_back(std::move(status));
  }
  // The report's object is sorted by text ("node-10" before "node-2"); the profile's order is
  // what decides a tie.
  auto key = [](const OutboundStatus& status) {
    return NodeIndexOfTag(status.tag).value_or(std::numeric_limits<std::size_t>::max());
  };
  std::stable_sort(statuses.begin(), statuses.end(),
                   [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return statuses;
}

}  // namespace tervane
