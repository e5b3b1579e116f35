/*
 * Runs one command through RunToEnd and turns the outcome into either its raw output or a single
 * failure text made of program name, reason and trimmed output.
 */
#include "desktop/execute.h"

#include "common/path_text.h"
#include "platform/run_to_end.h"

namespace tervane {

Result<std::string> Execute(const Command& c) {
  return Execute(c, kCommandTimeLimit);
}

Result<std::string> Execute(const Command& c, std::chrono::milliseconds limit) {
  auto run = RunToEnd(ProgramCall{PathFromUtf8(c.Name), c.Args, c.Input}, limit);
  if (!run) return CommandFailure(c, "start: " + run.failure().text(), "");
  // The time-out is tested before the exit state, so a command that ran too long is reported with
  // its limit and not with how it ended.
  if (run->timedOut) return CommandFailure(c, TimeLimitFailure(limit), run->output);
  if (!run->lost.empty()) return CommandFailure(c, run->lost, run->output);
  if (!run->Succeeded()) return CommandFailure(c, EndText(*run), run->output);
  return std::move(run).value().output;
}

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, giving
  // length 2.
  return std::string(text.substr(first, last - first + 1));
}

Failure CommandFailure(const Command& c, std::string_view runFailure, std::string_view output) {
  return Failure(Format("%s: %s: %s", {c.Name, runFailure, TrimSpace(output)}));
}

std::string TimeLimitFailure(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  const std::string amount =
      count % 1000 == 0 ? std::to_string(count / 1000) + "s" : std::to_string(count) + "ms";
  return "killed at the time limit of " + amount;
}

}  // namespace tervane
