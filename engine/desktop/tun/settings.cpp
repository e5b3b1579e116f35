/*
 * Turns a size text into bytes in one pass: digits first, then a lower-cased unit, then the range
 * check, with the value kept in 64 bits until it is known to fit.
 */
#include "desktop/tun/settings.h"

#include <cctype>
#include <string>

namespace tervane::tun {

Result<std::uint32_t> ParseBufferSize(std::string_view text) {
  const auto invalid = [&] { return Failure("invalid buffer size " + Quote(text)); };
  const auto outside = [&] {
    return Failure("buffer size " + Quote(text) + " outside 4096..4194304 bytes");
  };
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    // Clamping to 4194305 after each digit keeps both the next step and the later multiplication
    // by 1048576 far from 64-bit overflow.
    if (value > kMaxTcpBuffer) value = std::uint64_t{kMaxTcpBuffer} + 1;  // stays out of range
    ++digits;
  }
  if (digits == 0) return invalid();
  std::string unit;
  for (char c : text.substr(digits)) {
    unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (unit == "kb" || unit == "k") {
    value *= 1024;
  } else if (unit == "mb" || unit == "m") {
    value *= 1024 * 1024;
  } else if (!unit.empty() && unit != "b") {
    return invalid();
  }
  // Checked after scaling, so "4mb" gives 4194304 and just passes.
  if (value < kMinTcpBuffer || value > kMaxTcpBuffer) return outside();
  return static_cast<std::uint32_t>(value);
}

}  // namespace tervane::tun
