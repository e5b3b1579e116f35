// The mainland-China address list: IPv4 prefixes ascending, then IPv6 prefixes ascending, compiled
// into the engine from resources/cn_prefixes.txt (see resources/cn_prefixes.SOURCE).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace resources {
// The embedded text of resources/cn_prefixes.txt (generated from the file at build time).
std::string_view cn_prefixes();
}  // namespace resources

// The prefixes of a list text: split at line feeds, each piece trimmed, empty pieces dropped, in
// text order.
std::vector<std::string> SplitPrefixes(std::string_view text);

// The embedded list, read anew on every call.
std::vector<std::string> cnPrefixes();

}  // namespace tervane
