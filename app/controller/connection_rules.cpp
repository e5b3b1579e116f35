#include "controller/connection_rules.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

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

QList<ProxyNode> profileNodes(const QList<ProxyNode>& nodes, const QString& selection,
                              const LatencyMap& latencies, qsizetype limit) {
  if (selection != kAutoSelection) {
    const auto chosen = nodeWithId(nodes, selection);
    return chosen ? QList<ProxyNode>{*chosen} : QList<ProxyNode>{};
  }
  // Rank: 0 measured, 1 unmeasured, 2 timed out; then latency; then list position.
  struct Ranked {
    int rank;
    int latency;
    qsizetype index;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(static_cast<std::size_t>(nodes.size()));
  for (qsizetype i = 0; i < nodes.size(); ++i) {
    const auto known = latencies.constFind(nodes[i].id());
    if (known == latencies.constEnd()) {
      ranked.push_back({1, 0, i});
    } else if (!known->has_value()) {
      ranked.push_back({2, 0, i});
    } else {
      ranked.push_back({0, **known, i});
    }
  }
  const auto count = static_cast<std::size_t>(std::clamp<qsizetype>(limit, 0, nodes.size()));
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                    ranked.end(), [](const Ranked& a, const Ranked& b) {
                      if (a.rank != b.rank) return a.rank < b.rank;
                      if (a.latency != b.latency) return a.latency < b.latency;
                      return a.index < b.index;
                    });
  QList<ProxyNode> best;
  best.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i) best.append(nodes[ranked[i].index]);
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
