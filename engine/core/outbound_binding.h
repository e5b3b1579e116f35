// Binding every outbound of a configuration document to the physical interface, so that the
// core's own connections never loop back into the engine's TUN adapter.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tervane {

// Sets "streamSettings"."sockopt" of every element of "outbounds" to {"interface": device}, plus
// "mark" when `mark` is not 0; a missing "streamSettings" is created, an existing "sockopt"
// replaced.
void BindOutbounds(nlohmann::json& document, std::string_view device, std::uint32_t mark);

// Adds the core's metrics listener on 127.0.0.1:`port` (a section of its own, so the inbounds and
// routing rules stay as they are).
void AddMetricsListener(nlohmann::json& document, int port);

}  // namespace tervane
