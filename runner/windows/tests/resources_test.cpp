// The resources linked into the test program are the ones the runner ships.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tervane::runner {
namespace {

// RT_GROUP_ICON and RT_MANIFEST: the plain macros are narrow without UNICODE.
const wchar_t* const kGroupIcon = MAKEINTRESOURCEW(14);
const wchar_t* const kManifest = MAKEINTRESOURCEW(24);

TEST(RunnerResources, IconsLoadAtTheirLargeAndSmallSizes) {
  const HMODULE program = ::GetModuleHandleW(nullptr);
  for (const WORD id : {WORD{101}, WORD{102}}) {
    SCOPED_TRACE(id);
    EXPECT_NE(::FindResourceW(program, MAKEINTRESOURCEW(id), kGroupIcon), nullptr);
    // LoadIconW returns a shared icon, which must not be destroyed, so the handle is not kept.
    EXPECT_NE(::LoadIconW(program, MAKEINTRESOURCEW(id)), nullptr);
    // The tray's size.
    HANDLE small =
        ::LoadImageW(program, MAKEINTRESOURCEW(id), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                     ::GetSystemMetrics(SM_CYSMICON), 0);
    EXPECT_NE(small, nullptr);
    // Without LR_SHARED, LoadImageW hands over an icon that the caller owns.
    if (small != nullptr) ::DestroyIcon(static_cast<HICON>(small));
  }
}

TEST(RunnerResources, ManifestAsksForInvokerRightsAndPerMonitorDpi) {
  const HMODULE program = ::GetModuleHandleW(nullptr);
  // Windows takes the manifest of an executable from resource id 1, so another id would have no
  // effect at process start.
  HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), kManifest);
  ASSERT_NE(found, nullptr);
  // The pointer refers to the loaded module's own memory, so there is nothing to free.
  const void* data = ::LockResource(::LoadResource(program, found));
  ASSERT_NE(data, nullptr);
  // Resource bytes carry no terminating null; the length has to come from SizeofResource.
  const std::string_view manifest(static_cast<const char*>(data), ::SizeofResource(program, found));
  // Substrings are searched for, so the order and layout of the manifest's elements may change
  // freely.
  for (const char* part : {"level=\"asInvoker\"", ">PerMonitorV2<", ">true/pm<",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
  }
}

TEST(RunnerResources, VersionNamesTheProduct) {
  std::wstring path(MAX_PATH, L'\0');
  // The call returns the length without the terminating null, and resizing to it cuts the unused
  // tail off the path.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &value, &length));
  // VerQueryValueW returns pointers into block, so block must stay alive and unresized while they
  // are in use.
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // The project's version, as major.minor.patch.0.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), TERVANE_VERSION_MAJOR);
  // Each DWORD packs two 16-bit numbers: 1.2.3 is stored as 0x00010002 in MS and 0x00030000 in LS.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), TERVANE_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), TERVANE_VERSION_PATCH);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);

  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // For this query length counts bytes, and one language and code page pair takes two WORDs.
  ASSERT_GE(length, 2 * sizeof(WORD));
  const auto* translation = static_cast<const WORD*>(value);
  // Eight hex digits and the terminating null. The pair 0x0409, 0x04b0 gives "040904b0", the name
  // of the string table looked up below.
  wchar_t table[9];
  ::swprintf(table, 9, L"%04x%04x", translation[0], translation[1]);

  struct Entry {
    const wchar_t* name;
    std::wstring_view expected;
  };
  const Entry entries[] = {
      {L"ProductName", L"Tervane Accelerator"},
      {L"InternalName", L"tervane_network_accelerator"},
      {L"OriginalFilename", L"tervane_network_accelerator"},
  };
  for (const Entry& e : entries) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + e.name;
    ASSERT_TRUE(::VerQueryValueW(block.data(), key.c_str(), &value, &length))
        << testing::PrintToString(e.name);
    // The view ends at the terminating null. For strings, length counts characters and can include
    // that null, so it is not used here.
    EXPECT_EQ(std::wstring_view(static_cast<const wchar_t*>(value)), e.expected)
        << testing::PrintToString(e.name);
  }
}

}  // namespace
}  // namespace tervane::runner
