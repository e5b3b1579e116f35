// The order matters: the adapter types need the socket headers first.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#include "common/wide_text.h"
#include "desktop/leak_check.h"
#include "desktop/network.h"

namespace tervane {
namespace {

std::string AddressText(const SOCKADDR* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (address->sa_family == AF_INET) {
    bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  } else if (address->sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  }
  if (!bytes || !inet_ntop(address->sa_family, bytes, text, sizeof text)) return {};
  return text;
}

}  // namespace

// The adapter's DNS server is what the system asks now; the physical interface's own servers
// stay configured beside it and are what it asked before.
SystemResolvers ReadSystemResolvers(std::string_view physical) {
  SystemResolvers resolvers;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_UNICAST, nullptr,
        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return resolvers;
  const std::wstring tunName = Widen(kTunName);
  const std::wstring physicalName = Widen(physical);
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    const std::wstring name = adapter->FriendlyName ? adapter->FriendlyName : L"";
    std::vector<std::string>* list = name == tunName        ? &resolvers.current
                                     : name == physicalName ? &resolvers.previous
                                                            : nullptr;
    if (!list) continue;
    for (auto* server = adapter->FirstDnsServerAddress; server; server = server->Next) {
      std::string text = AddressText(server->Address.lpSockaddr);
      if (!text.empty()) list->push_back(std::move(text));
    }
  }
  return resolvers;
}

}  // namespace tervane
