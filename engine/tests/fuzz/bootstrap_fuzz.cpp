// The bootstrap file's text as the engine decodes and checks it: any bytes either decode or fail
// with a text, and a decoded record is either accepted or refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmd/bootstrap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bootstrap = tervane::DecodeBootstrap(text);
  if (!bootstrap) {
    if (bootstrap.failure().text().empty()) __builtin_trap();
    return 0;
  }
  const auto refused = tervane::CheckBootstrapValues(bootstrap.value());
  if (!refused && (bootstrap->token.size() != 64 || bootstrap->port < 1024 ||
                   bootstrap->port > 65535 || bootstrap->parent < 2)) {
    __builtin_trap();
  }
  return 0;
}
