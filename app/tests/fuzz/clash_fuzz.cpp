// Any input must either parse or fail with a format failure: no crash, no other exception, no
// runaway time or memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/failures.h"
#include "sources/clash/clash_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto result = tervane::app::parseClash(text);
    for (const auto& node : result.nodes) {
      if (node.id().isEmpty() || node.port() < 1 || node.port() > 65535) __builtin_trap();
      (void)node.toEngine().dump();
      (void)node.displayName();
    }
  } catch (const tervane::app::FormatFailure&) {
  }
  return 0;
}
