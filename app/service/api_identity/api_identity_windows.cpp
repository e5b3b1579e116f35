// Windows: the SQMClient machine identifier from the registry (the 64-bit view, also from a
// 32-bit process) and the computer's NetBIOS name.
#include <windows.h>

#include <string>

#include "service/api_identity/api_identity.h"
#include "service/api_identity/api_identity_platform.h"

namespace tervane::app {

namespace identityPlatform {

QString deviceType() {
  return QStringLiteral("Windows");
}
QString hashPrefix() {
  return QStringLiteral("tervane:windows:");
}
QString unreadableMessage() {
  return QStringLiteral("无法读取 Windows 设备身份");
}

}  // namespace identityPlatform

namespace {

// Empty when the value is missing or not a string.
std::wstring machineId() {
  constexpr auto kKey = L"SOFTWARE\\Microsoft\\SQMClient";
  constexpr auto kValue = L"MachineId";
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, kFlags, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, kFlags, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The size counts the terminating zero.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring computerName() {
  std::wstring name(MAX_COMPUTERNAME_LENGTH + 1, L'\0');
  DWORD length = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &length)) return {};
  name.resize(length);
  return name;
}

}  // namespace

DeviceInfo readDeviceInfo() {
  return DeviceInfo{QString::fromStdWString(machineId()), QString::fromStdWString(computerName())};
}

}  // namespace tervane::app
