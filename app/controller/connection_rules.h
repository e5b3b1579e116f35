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

// The most nodes an automatic choice hands the tunnel.
inline constexpr qsizetype kAutomaticProfileNodes = 64;

// The nodes of `nodes` a connection with `selection` can use: the chosen node alone (none when it
// is not in the list); for "auto" the `limit` best, fastest first: measured ones by latency
// (equals in list order), then the unmeasured, then the timed-out ones, each in list order. The
// first is the tunnel's fall-back, so it is the fastest one known.
QList<ProxyNode> profileNodes(const QList<ProxyNode>& nodes, const QString& selection,
                              const LatencyMap& latencies,
                              qsizetype limit = kAutomaticProfileNodes);

// The connection profile: {"mode", "direction", "selected", "nodes"} in this order; "nodes" is
// empty in direct mode, else the engine form of each of `nodes` in order.
QString connectionProfileText(ProxyMode mode, Direction direction, const QString& selection,
                              const QList<ProxyNode>& nodes);

// A limited quota with nothing left (used ≥ limit).
bool quotaUsedUp(const std::optional<AccountQuota>& quota);

}  // namespace tervane::app
