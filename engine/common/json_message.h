// nlohmann-json's messages as a reader should see them.
#pragma once

#include <string>
#include <string_view>

namespace tervane {

// The message without the bracketed exception id the library puts first
// ("[json.exception.parse_error.101] parse error at line 1…" becomes "parse error at line 1…").
std::string JsonMessage(std::string_view what);

}  // namespace tervane
