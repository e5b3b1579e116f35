// Control request bodies and the connection profiles they carry: decoding must never crash, and a
// decoded profile must validate without faults whatever its content.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmd/control_handler.h"
#include "config/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = tervane::ControlHandler::DecodeCall(text);
  const std::string_view profileText = call ? std::string_view(call->profile) : text;
  auto profile = tervane::DecodeProfile(profileText);
  if (profile) {
    tervane::Profile copy = profile.value();
    (void)tervane::validate(copy);
  }
  return 0;
}
