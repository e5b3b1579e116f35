// The core's answer to "-version": any output either names a flavour and version or fails with a
// text; what follows from a version must not fault either.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/core_flavour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto version = tervane::ParseCoreVersion(output);
  if (!version) {
    if (version.failure().text().empty()) __builtin_trap();
    return 0;
  }
  if (tervane::CoreRunArguments(version->flavour).empty()) __builtin_trap();
  (void)tervane::SupportsMetricsListen(*version);
  return 0;
}
