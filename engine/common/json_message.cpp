/*
 * Cuts a leading bracketed part through the first "] "; other messages come back whole.
 */
#include "common/json_message.h"

namespace tervane {

std::string JsonMessage(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace tervane
