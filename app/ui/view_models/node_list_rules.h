// The pure rules of the nodes page's list: its order and the latency label of a row.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "controller/connection_rules.h"
#include "core/domain/proxy_node.h"

namespace tervane::app {

// Latencies above this are shown in the warning colours.
inline constexpr int kWarmLatencyAbove = 150;

// `nodes` by latency ascending; a node without a known latency (no entry, or none) counts as
// 2^30 ms so that unmeasured and timed-out nodes come last; equals by display name.
QList<ProxyNode> sortedByLatency(const QList<ProxyNode>& nodes, const LatencyMap& latencies);

class S;

// A small latency label: "超时" / "Timeout" for none, else the prefix and the figure ("12 ms",
// "<1 ms").
struct LatencyPill {
  QString text;
  bool warm = false;  // warning colours: timed out, or slower than kWarmLatencyAbove
};
LatencyPill latencyPill(std::optional<int> milliseconds, const S& texts,
                        const QString& prefix = {});

}  // namespace tervane::app
