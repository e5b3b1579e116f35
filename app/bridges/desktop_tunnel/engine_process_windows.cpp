// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#include "bridges/desktop_tunnel/engine_process.h"

namespace tervane::app {

bool engineProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

ListenerOwner loopbackListenerOwner(quint16 port, qint64 enginePid) {
  // The IPv4 listeners with their owning processes; the table may grow between the two calls.
  std::vector<char> buffer(sizeof(MIB_TCPTABLE_OWNER_PID));
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    ULONG size = static_cast<ULONG>(buffer.size());
    result = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size);
  }
  if (result != NO_ERROR) return ListenerOwner::other;

  // A connection to 127.0.0.1 reaches a socket bound to it before a wildcard one.
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  std::vector<DWORD> exact;
  std::vector<DWORD> wildcard;
  for (DWORD index = 0; index < table->dwNumEntries; ++index) {
    const MIB_TCPROW_OWNER_PID& row = table->table[index];
    if (::ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    if (row.dwLocalAddr == ::htonl(INADDR_LOOPBACK)) exact.push_back(row.dwOwningPid);
    if (row.dwLocalAddr == ::htonl(INADDR_ANY)) wildcard.push_back(row.dwOwningPid);
  }
  const std::vector<DWORD>& reached = exact.empty() ? wildcard : exact;
  if (reached.empty()) return ListenerOwner::nobody;
  for (const DWORD owner : reached) {
    if (owner != static_cast<DWORD>(enginePid)) return ListenerOwner::other;
  }
  return ListenerOwner::engine;
}

}  // namespace tervane::app
