// Any DNS-over-HTTPS answer must give its TXT texts or a format failure: no crash, no other
// exception, no read past the message.
#include <cstddef>
#include <cstdint>

#include "core/failures.h"
#include "service/endpoints/dns_txt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that the sanitizer sees any read beyond the message.
  const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const auto texts = tervane::app::parseTxtAnswers(message);
    // Each answer holds at least its 10 fixed bytes beside the 12-byte header.
    if (texts.size() > (message.size() - 12) / 10) __builtin_trap();
  } catch (const tervane::app::FormatFailure&) {
  }
  return 0;
}
