#include "desktop/undo_log.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace tervane {
namespace {

constexpr int kVersion = 1;
const Failure kMalformed("网络更改记录格式无效");

// Standard input is bytes (a resolver file need not be UTF-8), so it is kept as hex digits.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

std::optional<std::string> FromHex(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

std::string EncodeUndoLog(const std::vector<Command>& log) {
  nlohmann::json undo = nlohmann::json::array();
  for (const auto& c : log) {
    undo.push_back({{"name", c.Name}, {"args", c.Args}, {"input", Hex(c.Input)}});
  }
  // Names and arguments are the engine's own texts; should one not be UTF-8, its replacement
  // makes a command that the replay does not recognise as ours, and skips.
  return nlohmann::json{{"version", kVersion}, {"undo", undo}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

Result<std::vector<Command>> DecodeUndoLog(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || document.size() != 2) return kMalformed;
  const auto version = document.find("version");
  const auto undo = document.find("undo");
  if (version == document.end() || *version != kVersion || undo == document.end() ||
      !undo->is_array()) {
    return kMalformed;
  }
  std::vector<Command> log;
  for (const auto& entry : *undo) {
    if (!entry.is_object() || entry.size() != 3) return kMalformed;
    const auto name = entry.find("name");
    const auto args = entry.find("args");
    const auto input = entry.find("input");
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
        args == entry.end() || !args->is_array() || input == entry.end() || !input->is_string()) {
      return kMalformed;
    }
    auto bytes = FromHex(input->get_ref<const std::string&>());
    if (!bytes) return kMalformed;
    Command c{name->get<std::string>(), {}, std::move(*bytes)};
    for (const auto& arg : *args) {
      if (!arg.is_string()) return kMalformed;
      c.Args.push_back(arg.get<std::string>());
    }
    log.push_back(std::move(c));
  }
  return log;
}

Fault ReplayUndoLog(const std::vector<Command>& log, const Executor& run,
                    const std::function<bool(const Command&)>& replayable) {
  std::vector<Fault> failures;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (!replayable(*it)) continue;
    if (auto result = run(*it); !result) failures.emplace_back(result.failure());
  }
  return Join(failures);
}

}  // namespace tervane
