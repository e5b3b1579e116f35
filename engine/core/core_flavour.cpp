#include "core/core_flavour.h"

#include <charconv>
#include <tuple>

#include "config/xray_config.h"

namespace tervane {

namespace {

std::string_view FirstLine(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

bool StartsWithDigit(std::string_view text) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// "4.34.0" or "v25.3.6"; missing parts read as 0. Each part is digits only: from_chars would
// also take a sign.
bool ParseVersionNumber(std::string_view text, CoreVersion& version) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  int* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t count = 0;
  while (count < 3) {
    if (!StartsWithDigit(text)) return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, *parts[count]);
    if (error != std::errc() || next == begin) return false;
    ++count;
    text.remove_prefix(static_cast<std::size_t>(next - begin));
    if (text.empty() || text.front() != '.') break;
    text.remove_prefix(1);
  }
  return text.empty() || text.front() == '-' || text.front() == '+';
}

// One feature a core may lack: the value to look for under "security" or "network", the message
// for the refused node, and the first version of each flavour that has it.
struct Requirement {
  const char* securityOrNetwork;  // the value that needs support
  bool isSecurity;
  const char* message;
  CoreVersion xraySince;
  CoreVersion v2raySince;  // major 0: never
};

// V2Ray has no REALITY at all; gRPC arrived in V2Ray 4.36 and Xray 1.3.
const Requirement kRequirements[] = {
    {"reality", true, "代理核心不支持 REALITY 节点 %s", {CoreFlavour::Xray, 1, 8, 0}, {}},
    {"grpc",
     false,
     "代理核心不支持 gRPC 节点 %s",
     {CoreFlavour::Xray, 1, 3, 0},
     {CoreFlavour::V2Ray, 4, 36, 0}},
};

bool Supports(const CoreVersion& version, const Requirement& requirement) {
  const CoreVersion& since =
      version.flavour == CoreFlavour::Xray ? requirement.xraySince : requirement.v2raySince;
  // An empty version in the table has major 0, which would otherwise be met by every core.
  if (since.major == 0) return false;
  return version.AtLeast(since.major, since.minor, since.patch);
}

}  // namespace

// Compares in order of weight: 25.3.6 is at least 1.8.0 because 25 beats 1, and the smaller minor
// no longer matters.
bool CoreVersion::AtLeast(int wantMajor, int wantMinor, int wantPatch) const {
  return std::tie(major, minor, patch) >= std::tie(wantMajor, wantMinor, wantPatch);
}

Result<CoreVersion> ParseCoreVersion(std::string_view output) {
  const std::string_view line = FirstLine(output);
  const std::size_t space = line.find(' ');
  // Without a space the whole line is the name and the version text below is empty, which
  // ParseVersionNumber rejects.
  const std::string_view name = line.substr(0, space);
  CoreVersion version;
  if (name == "Xray") {
    version.flavour = CoreFlavour::Xray;
  } else if (name == "V2Ray") {
    version.flavour = CoreFlavour::V2Ray;
  } else {
    return Failure(Format("无法识别代理核心的版本输出 %q", {line}));
  }
  std::string_view rest =
      space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  rest = rest.substr(0, rest.find(' '));
  if (!ParseVersionNumber(rest, version)) {
    return Failure(Format("无法识别代理核心的版本输出 %q", {line}));
  }
  return version;
}

std::vector<std::string> CoreRunArguments(CoreFlavour flavour) {
  if (flavour == CoreFlavour::Xray) return {"run", "-config", "stdin:"};
  return {"-config", "stdin:"};
}

bool SupportsMetricsListen(const CoreVersion& version) {
  return version.flavour == CoreFlavour::Xray && version.AtLeast(25, 3, 6);
}

// Stops at the first node the core can't carry and names it in the failure. A document without an
// outbounds array has nothing to refuse.
Fault CheckCoreSupports(const CoreVersion& version, const nlohmann::json& document,
                        const std::vector<Node>& nodes) {
  const auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return std::nullopt;
  for (const auto& out : *outbounds) {
    const auto stream = out.find("streamSettings");
    const auto tag = out.find("tag");
    if (stream == out.end() || !stream->is_object() || tag == out.end() || !tag->is_string()) {
      continue;
    }
    const auto index = NodeIndexOfTag(tag->get<std::string>());
    // Outbounds that stand for no entry in `nodes` are passed over, which also keeps the index
    // within range.
    if (!index || *index >= nodes.size()) continue;
    const Node* node = &nodes[*index];
    for (const auto& requirement : kRequirements) {
      const char* key = requirement.isSecurity ? "security" : "network";
      const auto value = stream->find(key);
      // A value that is not a string simply compares unequal, so no type check is needed.
      if (value == stream->end() || *value != requirement.securityOrNetwork) continue;
      if (!Supports(version, requirement)) {
        return Failure(Format(requirement.message, {node->name}));
      }
    }
  }
  return std::nullopt;
}

}  // namespace tervane
