// UTF-8 text as the UTF-16 that the Windows interfaces take, and back (Windows only). Invalid
// sequences become U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace tervane {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace tervane
