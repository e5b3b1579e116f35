// Tells the connected session that the system's links, addresses or routes changed (Wi-Fi to
// cable, a new address from DHCP, sleep and wake), so that it can look for the physical interface
// again. Linux: route and link notifications over netlink; Windows: NotifyRouteChange2 and
// NotifyIpInterfaceChange.
#pragma once

#include <memory>
#include <string>

#include "common/failure.h"

namespace tervane {

class NetworkChangeWatch {
 public:
  virtual ~NetworkChangeWatch() = default;
  // Whether anything changed since the last call (or since the watch began); never waits.
  virtual bool Changed() = 0;
};

Result<std::unique_ptr<NetworkChangeWatch>> WatchNetworkChanges();

// The interface the system's default route uses for the core's own (marked) traffic while the
// tunnel's routes are in place, or a failure when there is none (no physical network).
Result<std::string> PhysicalInterfaceWhileConnected();

}  // namespace tervane
