/*
 * Sorts a core's exit into a start step and cuts its output down to the lines that explain it.
 * Both work on plain text matching. The line helpers return views into the caller's text, so that
 * text must outlive them.
 */
#include "core/core_output.h"

#include <vector>

namespace tervane {

namespace {

// Both cores exit with this code when the configuration cannot be used.
constexpr int kConfigExitCode = 23;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Trimming also removes the "\r" of Windows line ends. A final newline adds no empty line: "a\n"
// gives just "a".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(Trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// The wording decides before the exit code does. Code 23 without a known phrase still means Load,
// and any other code means Start.
CoreStage ClassifyCoreExit(int exitCode, std::string_view output) {
  if (Contains(output, "failed to read config") || Contains(output, "failed to load config")) {
    return CoreStage::Load;
  }
  if (Contains(output, "failed to create server")) return CoreStage::Create;
  return exitCode == kConfigExitCode ? CoreStage::Load : CoreStage::Start;
}

std::string CoreMessage(std::string_view output, std::string_view banner) {
  const auto bannerLines = Lines(banner);
  std::string message;
  for (std::string_view line : Lines(output)) {
    if (line.empty() || Contains(line, "[Info]") || Contains(line, "[Debug]")) continue;
    bool isBanner = false;
    // Only a line equal to a whole banner line is dropped, so an error that merely mentions the
    // version stays.
    for (std::string_view bannerLine : bannerLines) isBanner = isBanner || line == bannerLine;
    if (isBanner) continue;
    const bool panic = line.starts_with("panic: ");
    // Seven is the length of "panic: ", so "panic: boom" is shown as "boom".
    if (panic) line.remove_prefix(7);
    if (!message.empty()) message += '\n';
    message += line;
    if (panic) break;  // what follows is the stack trace
  }
  return message;
}

Failure CoreFailure(CoreStage stage, std::string_view message) {
  std::string_view prefix = kStartPrefix;
  if (stage == CoreStage::Load) prefix = kLoadPrefix;
  if (stage == CoreStage::Create) prefix = kCreatePrefix;
  return Wrap(prefix, Failure(std::string(message)));
}

}  // namespace tervane
