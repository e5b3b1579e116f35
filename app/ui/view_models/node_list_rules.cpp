/*
 * Orders nodes by latency and builds a row's latency label, with no state of its own. Sorting
 * moves small keys that remember each node's index, and the nodes are copied once, in their final
 * order.
 */
#include "ui/view_models/node_list_rules.h"

#include <algorithm>
#include <vector>

#include "ui/texts/app_texts.h"

namespace tervane::app {
namespace {

// About twelve days in milliseconds, far above a real measurement, and still within a 32-bit int.
constexpr int kUnknownLatency = 1 << 30;

int latencyKey(const LatencyMap& latencies, const QString& id) {
  const auto found = latencies.constFind(id);
  if (found == latencies.constEnd() || !found.value()) return kUnknownLatency;
  return *found.value();
}

}  // namespace

QList<ProxyNode> sortedByLatency(const QList<ProxyNode>& nodes, const LatencyMap& latencies) {
  struct Keyed {
    int latency;
    QString name;
    qsizetype index;
  };
  std::vector<Keyed> keys;
  keys.reserve(static_cast<std::size_t>(nodes.size()));
  for (qsizetype i = 0; i < nodes.size(); ++i) {
    keys.push_back({latencyKey(latencies, nodes[i].id()), nodes[i].displayName(), i});
  }
  // Nodes b at 20, a at 20 and c unmeasured come out as a, b, c. Stable, so equal names keep their
  // input order.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.latency != b.latency) return a.latency < b.latency;
    return a.name < b.name;
  });
  QList<ProxyNode> sorted;
  sorted.reserve(nodes.size());
  for (const Keyed& key : keys) sorted.append(nodes[key.index]);
  return sorted;
}

LatencyPill latencyPill(std::optional<int> milliseconds, const S& texts, const QString& prefix) {
  if (!milliseconds) return {texts.latencyTimedOut(), true};
  // The limit itself is not warm: 150 gives false, 151 true.
  return {prefix + latencyFigure(*milliseconds), *milliseconds > kWarmLatencyAbove};
}

}  // namespace tervane::app
