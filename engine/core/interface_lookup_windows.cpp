#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>
#include <winsock2.h>

#include <string>
#include <system_error>

#include "core/interface_lookup.h"

namespace tervane {

namespace {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

Fault lookupInterface(std::string_view name) {
  NET_LUID luid{};
  const std::wstring alias = Widen(name);
  const DWORD status = ConvertInterfaceAliasToLuid(alias.c_str(), &luid);
  if (status == NO_ERROR) return std::nullopt;
  return Failure(std::system_category().message(static_cast<int>(status)));
}

}  // namespace tervane
