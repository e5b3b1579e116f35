// The core's metrics text (/debug/vars) as the engine reads the prober's report from it, then
// the automatic choice and the observation text made of it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/observation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view metrics(reinterpret_cast<const char*>(data), size);
  const auto statuses = tervane::ParseObservatory(metrics);
  if (!statuses) return 0;
  std::vector<tervane::Node> nodes(3);
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].id = "n" + std::to_string(i);
  std::map<std::string, std::int64_t> delays;
  const auto current = tervane::pickCurrent(*statuses, nodes, delays);
  if (!current.empty() && delays.find(current) == delays.end()) __builtin_trap();
  (void)tervane::ObservationText(current, delays);
  return 0;
}
