/*
 * Turns an AAAA query into its own empty reply: it checks the header, walks the single question's
 * name, then copies header and question and patches the flags. A check that fails yields an empty
 * vector, and each size check precedes the reads that depend on it.
 */
#include "desktop/tun/dns_answer.h"

#include <cstddef>

namespace tervane::tun {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint16_t kClassIn = 1;
constexpr std::size_t kMaxName = 255;

// Does no bounds check: the caller ensures that `at + 1` lies inside `bytes`.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Where the question's name ends (after its zero label), or 0 when it is not a plain name: a
// query's only name is never compressed.
std::size_t NameEnd(std::span<const std::uint8_t> message, std::size_t at) {
  const std::size_t start = at;
  while (at < message.size()) {
    const std::uint8_t label = message[at];
    if (label == 0) return at + 1 - start > kMaxName ? 0 : at + 1;
    if (label > 63) return 0;
    // May step past the end, which ends the loop with 0. Labels of 1 and 2 bytes from offset 12 go
    // 12, 14, 17 and return 18.
    at += 1 + label;
  }
  return 0;
}

}  // namespace

std::vector<std::uint8_t> EmptyAaaaAnswer(std::span<const std::uint8_t> query) {
  if (query.size() < kHeaderSize) return {};
  const std::uint8_t flags = query[2];
  const bool response = (flags & 0x80) != 0;
  const int opcode = (flags >> 3) & 0x0f;
  const bool truncated = (flags & 0x02) != 0;
  if (response || opcode != 0 || truncated) return {};
  const std::uint16_t questions = Read16(query, 4);
  const std::uint16_t answers = Read16(query, 6);
  const std::uint16_t authorities = Read16(query, 8);
  const std::uint16_t additional = Read16(query, 10);
  if (questions != 1 || answers != 0 || authorities != 0 || additional > 1) return {};
  const std::size_t nameEnd = NameEnd(query, kHeaderSize);
  if (nameEnd == 0 || nameEnd + 4 > query.size()) return {};
  if (Read16(query, nameEnd) != kTypeAaaa || Read16(query, nameEnd + 2) != kClassIn) return {};
  // With an additional record, the bytes after the question are neither parsed nor copied.
  if (additional == 0 && nameEnd + 4 != query.size()) return {};

  // The copy keeps the query's ID and question count, so the reply matches it.
  std::vector<std::uint8_t> answer(query.begin(),
                                   query.begin() + static_cast<std::ptrdiff_t>(nameEnd + 4));
  answer[2] = static_cast<std::uint8_t>(0x80 | (flags & 0x01));  // response, recursion desired
  answer[3] = 0x80;                                              // recursion available, no error
  // The copy stops after the question, so a count of 1 would announce a missing record.
  answer[10] = 0;                                                // no additional records
  answer[11] = 0;
  return answer;
}

}  // namespace tervane::tun
