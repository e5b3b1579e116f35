/*
 * Checks an adapter alias by converting it to a LUID, which is then discarded. The error text
 * comes from the returned status, not from GetLastError.
 */
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>
#include <winsock2.h>

#include <string>

#include "common/wide_text.h"
#include "core/interface_lookup.h"
#include "platform/system_error_text.h"

namespace tervane {

Fault LookupInterface(std::string_view name) {
  NET_LUID luid{};
  const std::wstring alias = Widen(name);
  const DWORD status = ConvertInterfaceAliasToLuid(alias.c_str(), &luid);
  if (status == NO_ERROR) return std::nullopt;
  return Failure(SystemErrorText(status));
}

}  // namespace tervane
