// The pure rules behind the connection: which nodes a direction offers, which node is shown as
// current, the profile the tunnel receives, and when the quota is used up.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/domain/enums.h"
#include "core/domain/proxy_node.h"

namespace tervane::app {

class AccountQuota;

inline const QString kAutoSelection = QStringLiteral("auto");

// Last measured latency per node id; none: timed out or unreachable.
using LatencyMap = QHash<QString, std::optional<int>>;

// The nodes of `nodes` that serve `direction`, in list order.
QList<ProxyNode> nodesInDirection(const QList<ProxyNode>& nodes, Direction direction);

// The first node with `id`, or none.
std::optional<ProxyNode> nodeWithId(const QList<ProxyNode>& nodes, const QString& id);

// The node with the lowest known latency; the earliest of equals; none without any known latency.
std::optional<ProxyNode> fastestNode(const QList<ProxyNode>& nodes, const LatencyMap& latencies);

// The connection profile: {"mode", "direction", "selected", "nodes"} in this order; "nodes" is
// empty in direct mode, else every node's engine form in list order.
QString connectionProfileText(ProxyMode mode, Direction direction, const QString& selection,
                              const QList<ProxyNode>& nodes);

// A limited quota with nothing left (used ≥ limit).
bool quotaUsedUp(const std::optional<AccountQuota>& quota);

}  // namespace tervane::app
