// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <atomic>
#include <limits>

#include "common/wide_text.h"
#include "desktop/network.h"
#include "desktop/network_watch.h"
#include "platform/system_error_text.h"

namespace tervane {
namespace {

// The system calls the callbacks on its own threads with this object's address, so the object must
// not move or die while registered. The atomic flag is all they touch.
class NotificationWatch final : public NetworkChangeWatch {
 public:
  ~NotificationWatch() override {
    // Returns once no callback runs any more.
    if (routes_) CancelMibChangeNotify2(routes_);
    // Still null when the route registration failed, since Begin then returns before registering
    // this one.
    if (interfaces_) CancelMibChangeNotify2(interfaces_);
  }
  Fault Begin() {
    // AF_UNSPEC covers IPv4 and IPv6; FALSE asks for no initial notification, which would make the
    // first Changed report a change that never happened.
    DWORD failed = NotifyRouteChange2(AF_UNSPEC, &OnRoute, this, FALSE, &routes_);
    if (failed != NO_ERROR) return Failure("NotifyRouteChange2: " + SystemErrorText(failed));
    failed = NotifyIpInterfaceChange(AF_UNSPEC, &OnInterface, this, FALSE, &interfaces_);
    if (failed != NO_ERROR) return Failure("NotifyIpInterfaceChange: " + SystemErrorText(failed));
    return std::nullopt;
  }
  // Reads and clears in one step: with a separate load and store, a notification landing between
  // them would be erased.
  bool Changed() override { return changed_.exchange(false); }

 private:
  static void CALLBACK OnRoute(void* self, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) {
    static_cast<NotificationWatch*>(self)->changed_ = true;
  }
  static void CALLBACK OnInterface(void* self, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    static_cast<NotificationWatch*>(self)->changed_ = true;
  }

  std::atomic<bool> changed_{false};
  HANDLE routes_ = nullptr;
  HANDLE interfaces_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<NetworkChangeWatch>> WatchNetworkChanges() {
  auto watch = std::make_unique<NotificationWatch>();
  // Returning here destroys the watch, whose destructor cancels a route registration that had
  // already succeeded.
  if (auto failed = watch->Begin()) return *failed;
  return std::unique_ptr<NetworkChangeWatch>(std::move(watch));
}

// The adapter's routes are two halves, never a default route, so the best default route
// (lowest route plus interface metric) is the physical interface's.
Result<std::string> PhysicalInterfaceWhileConnected() {
  MIB_IPFORWARD_TABLE2* table = nullptr;
  const DWORD failed = GetIpForwardTable2(AF_INET, &table);
  if (failed != NO_ERROR) return Failure("GetIpForwardTable2: " + SystemErrorText(failed));
  const std::wstring tunName = Widen(kTunName);
  std::wstring best;
  unsigned long long bestMetric = std::numeric_limits<unsigned long long>::max();
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    if (row.DestinationPrefix.PrefixLength != 0) continue;
    MIB_IPINTERFACE_ROW interfaceRow{};
    interfaceRow.Family = AF_INET;
    interfaceRow.InterfaceLuid = row.InterfaceLuid;
    // Family and InterfaceLuid are the lookup key; the call fills in the rest, including Connected
    // and the interface metric.
    if (GetIpInterfaceEntry(&interfaceRow) != NO_ERROR || !interfaceRow.Connected) continue;
    wchar_t alias[NDIS_IF_MAX_STRING_SIZE + 1] = {};
    if (ConvertInterfaceLuidToAlias(&row.InterfaceLuid, alias, NDIS_IF_MAX_STRING_SIZE + 1) !=
        NO_ERROR) {
      continue;
    }
    if (tunName == alias) continue;
    // Widened before adding, as two 32-bit metrics can overflow. Route 0 plus interface 25 beats
    // route 5 plus interface 50; on a tie the earlier row stays.
    const unsigned long long metric =
        static_cast<unsigned long long>(row.Metric) + interfaceRow.Metric;
    if (metric < bestMetric) {
      bestMetric = metric;
      best = alias;
    }
  }
  // The system allocated the table, so rows are skipped with continue rather than return to reach
  // this release.
  FreeMibTable(table);
  if (best.empty()) return Failure(std::string(kNoDefaultInterface));
  return Narrow(best);
}

}  // namespace tervane
