/*
 * Picks nodes out of a list, judges a quota and turns a mode, direction, selection and node list
 * into profile text. The functions share no state and do not call one another; a search without a
 * match gives an empty list or optional.
 */
#include "controller/connection_rules.h"

#include <nlohmann/json.hpp>

#include "service/subscription/account_quota.h"

namespace tervane::app {

QList<ProxyNode> nodesInDirection(const QList<ProxyNode>& nodes, Direction direction) {
  QList<ProxyNode> matching;
  for (const ProxyNode& node : nodes) {
    if (node.direction() == direction) matching.append(node);
  }
  return matching;
}

std::optional<ProxyNode> nodeWithId(const QList<ProxyNode>& nodes, const QString& id) {
  for (const ProxyNode& node : nodes) {
    if (node.id() == id) return node;
  }
  return std::nullopt;
}

std::optional<ProxyNode> fastestNode(const QList<ProxyNode>& nodes, const LatencyMap& latencies) {
  std::optional<ProxyNode> best;
  int bestLatency = 0;
  for (const ProxyNode& node : nodes) {
    const auto known = latencies.constFind(node.id());
    // A node that was never measured is missing from the map, and one that did not answer maps to
    // none; both are passed over.
    if (known == latencies.constEnd() || !known->has_value()) continue;
    // The strict comparison keeps the earlier node on a tie: 80, 45, 45 picks the second.
    if (!best || **known < bestLatency) {
      best = node;
      bestLatency = **known;
    }
  }
  return best;
}

QString connectionProfileText(ProxyMode mode, Direction direction, const QString& selection,
                              const QList<ProxyNode>& nodes) {
  nlohmann::ordered_json profile;
  profile["mode"] = enumName(mode).toStdString();
  profile["direction"] = enumName(direction).toStdString();
  profile["selected"] = selection.toStdString();
  // Set up front so that direct mode yields [] instead of leaving the key out.
  profile["nodes"] = nlohmann::ordered_json::array();
  if (mode != ProxyMode::direct) {
    for (const ProxyNode& node : nodes) profile["nodes"].push_back(node.toEngine());
  }
  return QString::fromStdString(profile.dump());
}

bool quotaUsedUp(const std::optional<AccountQuota>& quota) {
  return quota && !quota->unlimited() && quota->remaining() == 0;
}

}  // namespace tervane::app
