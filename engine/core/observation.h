// The two reports the app reads every few seconds while connected: traffic and the automatic
// choice's observation. Pure functions over what the core state knows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "core/proxy_core.h"

namespace tervane {

// Walks the prober's statuses in order: fills `delays` (node id -> ms, -1 for a dead node; tags
// that are not "node-<i>" of an existing node are skipped) and returns the id of the live node
// with the lowest delay (the earlier one on a tie), or empty text when none is alive.
std::string pickCurrent(const std::vector<OutboundStatus>& statuses, const std::vector<Node>& nodes,
                        std::map<std::string, std::int64_t>& delays);

// {"up":N,"down":N}
std::string TrafficText(std::uint64_t up, std::uint64_t down);

// {"current":"…","delays":{…}} with the delays' keys sorted.
std::string ObservationText(std::string_view current,
                            const std::map<std::string, std::int64_t>& delays);

// The outbound statuses in the core's metrics text (the "observatory" object of /debug/vars),
// ordered by node index; nothing when the text holds no observatory object.
std::optional<std::vector<OutboundStatus>> ParseObservatory(std::string_view metrics);

}  // namespace tervane
