/*
 * Edits a configuration document in place, giving the objects in "outbounds" the same socket
 * options and setting the metrics section.
 */
#include "core/outbound_binding.h"

#include <string>

namespace tervane {

void BindOutbounds(nlohmann::json& document, std::string_view device, std::uint32_t mark) {
  auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return;
  nlohmann::json sockopt = {{"interface", device}};
  if (mark != 0) sockopt["mark"] = mark;
  for (auto& out : *outbounds) {
    if (!out.is_object()) continue;
    // operator[] inserts null for a missing key, so the check below covers both an absent entry
    // and one of the wrong type.
    auto& stream = out["streamSettings"];
    if (!stream.is_object()) stream = nlohmann::json::object();
    stream["sockopt"] = sockopt;
  }
}

void AddMetricsListener(nlohmann::json& document, int port) {
  document["metrics"] = {{"tag", "metrics"}, {"listen", "127.0.0.1:" + std::to_string(port)}};
}

}  // namespace tervane
