/*
 * Turns the embedded list text into owned strings: cnPrefixes passes it to SplitPrefixes, which
 * cuts it at line feeds and trims each piece.
 */
#include "config/cn_prefixes.h"

namespace tervane {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> SplitPrefixes(std::string_view text) {
  std::vector<std::string> prefixes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view piece = Trim(text.substr(0, end));
    if (!piece.empty()) prefixes.emplace_back(piece);
    // The last piece has no line feed after it. Without this exit, npos + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return prefixes;
}

std::vector<std::string> cnPrefixes() {
  return SplitPrefixes(resources::cn_prefixes());
}

}  // namespace tervane
