// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
// clang-format on

#include "common/wide_text.h"
#include "desktop/undo_file.h"
#include "platform/system_error_text.h"
#include "platform/unique_handle.h"

namespace tervane {
namespace {

// A log that size is not ours.
constexpr LONGLONG kLargestLog = 4 << 20;

// Full access for the system and the administrators only, not inherited from the program data
// folder (where every user may create files), and inherited by the files within.
constexpr wchar_t kAdministratorsOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

Failure SystemFailure(std::string_view what, const std::wstring& path, DWORD error) {
  return Failure(Format("%s %s: %s", {what, Narrow(path), SystemErrorText(error)}));
}

Result<std::wstring> EngineFolder() {
  PWSTR path = nullptr;
  const HRESULT got = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path);
  std::wstring folder = SUCCEEDED(got) && path != nullptr ? std::wstring(path) : std::wstring();
  CoTaskMemFree(path);
  if (folder.empty()) {
    return Failure("找不到程序数据文件夹: " + SystemErrorText(static_cast<unsigned long>(got)));
  }
  return folder + L"\\TervaneEngine";
}

// Any user may have made a folder of that name before us: it counts only when it belongs to the
// administrators or the system, and it gets our access list.
Fault Secure(const std::wstring& folder, PSECURITY_DESCRIPTOR wanted) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Failure(Format("%s 不是仅属于管理员的文件夹", {Narrow(folder)}));
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR current = nullptr;
  DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      &owner, nullptr, nullptr, nullptr, &current);
  if (error != ERROR_SUCCESS) return SystemFailure("读取", folder, error);
  const bool trusted = owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                            IsWellKnownSid(owner, WinLocalSystemSid));
  LocalFree(current);
  if (!trusted) return Failure(Format("%s 不是仅属于管理员的文件夹", {Narrow(folder)}));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted)) {
    return SystemFailure("写入", folder, GetLastError());
  }
  error = SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, list, nullptr);
  if (error != ERROR_SUCCESS) return SystemFailure("写入", folder, error);
  return std::nullopt;
}

Fault EnsureFolder(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR wanted = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1,
                                                            &wanted, nullptr)) {
    return SystemFailure("创建", folder, GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted, FALSE};
  Fault result;
  if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    result = SystemFailure("创建", folder, GetLastError());
  } else {
    result = Secure(folder, wanted);
  }
  LocalFree(wanted);
  return result;
}

}  // namespace

struct UndoFile::Place {
  std::wstring folder;
  std::wstring log;
  UniqueHandle lock;
};

Result<std::unique_ptr<UndoFile>> UndoFile::Claim() {
  auto folder = EngineFolder();
  if (!folder) return folder.failure();
  if (auto failed = EnsureFolder(*folder)) return *failed;
  auto place = std::make_unique<Place>();
  place->folder = *folder;
  place->log = *folder + L"\\undo.json";
  // Opened without sharing, the lock file is held by one engine; the system closes it, and so
  // deletes it, however the engine ends.
  const std::wstring lockPath = *folder + L"\\undo.lock";
  place->lock.Reset(CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                                nullptr));
  if (!place->lock.Valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return std::unique_ptr<UndoFile>();
    return SystemFailure("打开", lockPath, error);
  }
  return std::unique_ptr<UndoFile>(new UndoFile(std::move(place)));
}

UndoFile::UndoFile(std::unique_ptr<Place> place) : place_(std::move(place)) {}

UndoFile::~UndoFile() = default;

Result<std::string> UndoFile::Read() const {
  UniqueHandle file(CreateFileW(place_->log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::string();
    return SystemFailure("读取", place_->log, error);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) return SystemFailure("读取", place_->log, GetLastError());
  if (size.QuadPart > kLargestLog) {
    return Failure(Format("%s 不是本程序写入的文件", {Narrow(place_->log)}));
  }
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (!ReadFile(file.Get(), text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                  nullptr)) {
      return SystemFailure("读取", place_->log, GetLastError());
    }
    if (n == 0) break;
    done += n;
  }
  text.resize(done);
  return text;
}

Fault UndoFile::Write(std::string_view text) {
  const std::wstring temporary = place_->log + L".new";
  {
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return SystemFailure("写入", temporary, GetLastError());
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD n = 0;
      if (!WriteFile(file.Get(), text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                     nullptr)) {
        return SystemFailure("写入", temporary, GetLastError());
      }
      done += n;
    }
    if (!FlushFileBuffers(file.Get())) return SystemFailure("写入", temporary, GetLastError());
  }
  if (!MoveFileExW(temporary.c_str(), place_->log.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return SystemFailure("写入", place_->log, error);
  }
  return std::nullopt;
}

bool UndoFile::AnyLog() const {
  return GetFileAttributesW(place_->log.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Fault UndoFile::Remove() {
  if (!DeleteFileW(place_->log.c_str())) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return SystemFailure("删除", place_->log, error);
  }
  return std::nullopt;
}

}  // namespace tervane
