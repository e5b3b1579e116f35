// The undo log's text as the next engine reads it: any bytes either decode or fail with a text,
// and what decodes is written back to a text that decodes to the same commands.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/undo_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto log = tervane::DecodeUndoLog(text);
  if (!log) {
    if (log.failure().text().empty()) __builtin_trap();
    return 0;
  }
  const auto again = tervane::DecodeUndoLog(tervane::EncodeUndoLog(*log));
  if (!again || *again != *log) __builtin_trap();
  return 0;
}
