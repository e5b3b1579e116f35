#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "cmd/bootstrap_trust.h"
#include "platform/system_error_text.h"

namespace tervane {
namespace {

constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

}  // namespace

Fault CheckBootstrapTrust(const std::filesystem::path& path, std::int64_t) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                             &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    return Failure("read the bootstrap file's access list: " + SystemErrorText(status));
  }
  bool othersMayWrite = dacl == nullptr;  // no access list: everyone has full access
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !othersMayWrite; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool trusted = (owner != nullptr && EqualSid(sid, owner)) ||
                         IsWellKnown(sid, WinLocalSystemSid) ||
                         IsWellKnown(sid, WinBuiltinAdministratorsSid);
    othersMayWrite = !trusted;
  }
  LocalFree(descriptor);
  if (othersMayWrite) return Failure("invalid bootstrap file: writable by other users");
  return std::nullopt;
}

}  // namespace tervane
