/*
 * Writes several registry values for the current user's theme, reads each back with
 * readAppsUseLightTheme and passes the result on to wantsDarkTitleBar. A guard object captures the
 * original value before the first write and puts it back when the test ends, also when an ASSERT
 * returns early.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop_windows.h"

namespace tervane::runner {
namespace {

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightTheme[] = L"AppsUseLightTheme";

// The user's value before the test, put back afterwards: the wine prefix is shared with other
// tests.
class SavedThemeValue {
 public:
  SavedThemeValue() {
    DWORD size = 0;
    // Accept whatever type is stored and leave REG_EXPAND_SZ text unexpanded, so that the
    // destructor writes back the raw value.
    constexpr DWORD kFlags = RRF_RT_ANY | RRF_NOEXPAND;
    if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme, kFlags, &type_, nullptr,
                       &size) != ERROR_SUCCESS) {
      return;
    }
    // The first call, without a buffer, only asked for the size.
    data_.resize(size);
    existed_ = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme, kFlags, &type_,
                              data_.data(), &size) == ERROR_SUCCESS;
    // The first size may allow for an extra terminating null in text; keep only the bytes the
    // second call reported.
    data_.resize(size);
  }
  ~SavedThemeValue() {
    if (existed_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme, type_, data_.data(),
                        static_cast<DWORD>(data_.size()));
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme);
    }
  }
  // A copy would restore the value a second time, possibly over a later change.
  SavedThemeValue(const SavedThemeValue&) = delete;
  SavedThemeValue& operator=(const SavedThemeValue&) = delete;

 private:
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

TEST(TitleBarTheme, ReadsAppsUseLightThemeOnlyAsADword) {
  struct Case {
    const char* name;
    std::optional<DWORD> type;  // nothing: the value is deleted
    std::vector<BYTE> data;
    std::optional<std::uint32_t> value;
    std::optional<bool> dark;
  };
  // The text and binary rows are four bytes long, like a DWORD, so only their type can rule them
  // out.
  const Case cases[] = {
      {"dword 0", REG_DWORD, {0, 0, 0, 0}, 0, true},
      {"dword 1", REG_DWORD, {1, 0, 0, 0}, 1, false},
      {"dword 2", REG_DWORD, {2, 0, 0, 0}, 2, false},
      {"deleted", std::nullopt, {}, std::nullopt, std::nullopt},
      {"text", REG_SZ, {'0', 0, 0, 0}, std::nullopt, std::nullopt},
      {"binary", REG_BINARY, {0, 0, 0, 0}, std::nullopt, std::nullopt},
  };
  // Must be constructed before the loop first changes the value.
  const SavedThemeValue saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.type) {
      ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme, *c.type,
                                  c.data.data(), static_cast<DWORD>(c.data.size())),
                ERROR_SUCCESS);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, kLightTheme);
    }
    const std::optional<std::uint32_t> value = readAppsUseLightTheme();
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(wantsDarkTitleBar(value), c.dark);
  }
}

}  // namespace
}  // namespace tervane::runner
