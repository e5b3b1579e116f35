// UTF-8 text as the UTF-16 that the Windows interfaces take (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace tervane {

std::wstring Widen(std::string_view utf8);

}  // namespace tervane
