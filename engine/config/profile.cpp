/*
 * Turns the JSON text of a connection profile into a Profile and checks that it can be used.
 * DecodeProfile parses the text and reads the fields through the Read helpers and DecodeNode,
 * which report a wrong type by throwing DecodeError from Mismatch. DecodeProfile catches it, so
 * callers see a Failure with the common prefix. Decoding judges types only; modes, ids, ports and
 * the selected node are left to validate, which has to run on the decoded profile before its
 * values are relied on.
 */
#include "config/profile.h"

#include <nlohmann/json.hpp>
#include <set>

#include "common/json_message.h"

namespace tervane {
namespace {

using nlohmann::json;

constexpr std::string_view kFormatPrefix = "连接配置格式错误";

// A decoding problem, worded after the decoder's own style: where it happened and what was there.
struct DecodeError {
  std::string message;
};

std::string TypeName(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::number_float:
      return "number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "number";
    default:
      return "null";
  }
}

[[noreturn]] void Mismatch(const json& value, std::string_view field, std::string_view want) {
  std::string text = "cannot unmarshal " + TypeName(value) + " into field " + std::string(field) +
                     " of type " + std::string(want);
  throw DecodeError{std::move(text)};
}

// An absent key or null leaves the zero value; any other type than the expected one fails.
void ReadString(const json& object, const char* key, std::string& out, std::string_view owner) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  if (!it->is_string()) Mismatch(*it, std::string(owner) + "." + key, "string");
  out = it->get<std::string>();
}

void ReadBool(const json& object, const char* key, bool& out, std::string_view owner) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  if (!it->is_boolean()) Mismatch(*it, std::string(owner) + "." + key, "bool");
  out = it->get<bool>();
}

void ReadInteger(const json& object, const char* key, std::int64_t& out, std::string_view owner) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  const std::string field = std::string(owner) + "." + key;
  // Tested first because the library's is_number_integer is also true for unsigned values. Read as
  // signed, 18446744073709551615 would turn into -1 instead of failing.
  if (it->is_number_unsigned()) {
    // Values past the signed range cannot be a port; they are a type error like any other.
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) Mismatch(*it, field, "int");
    out = static_cast<std::int64_t>(value);
    return;
  }
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return;
  }
  // Numbers written with a fraction end here as well: a port of 443.0 is stored as a float and
  // fails with "cannot unmarshal number into field Node.port of type int".
  Mismatch(*it, field, "int");
}

Node DecodeNode(const json& value) {
  Node node;
  // A null element still adds a node to the list, with its fields at their defaults.
  if (value.is_null()) return node;
  if (!value.is_object()) Mismatch(value, "Profile.nodes", "Node");
  ReadString(value, "id", node.id, "Node");
  ReadString(value, "name", node.name, "Node");
  ReadString(value, "type", node.type, "Node");
  ReadString(value, "server", node.server, "Node");
  ReadInteger(value, "port", node.port, "Node");
  ReadString(value, "password", node.password, "Node");
  ReadString(value, "uuid", node.uuid, "Node");
  ReadString(value, "method", node.method, "Node");
  ReadString(value, "flow", node.flow, "Node");
  ReadString(value, "security", node.security, "Node");
  ReadString(value, "sni", node.sni, "Node");
  ReadBool(value, "insecure", node.insecure, "Node");
  ReadString(value, "fingerprint", node.fingerprint, "Node");
  ReadString(value, "publicKey", node.publicKey, "Node");
  ReadString(value, "shortId", node.shortId, "Node");
  ReadString(value, "network", node.network, "Node");
  ReadString(value, "path", node.path, "Node");
  ReadString(value, "host", node.host, "Node");
  return node;
}

}  // namespace

Result<Profile> DecodeProfile(std::string_view text) {
  json document;
  try {
    // Parsing has its own try block, as the library's messages need their exception id removed,
    // while DecodeError texts are used as they are.
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& error) {
    return Wrap(kFormatPrefix, Failure(JsonMessage(error.what())));
  }
  Profile profile;
  try {
    // A document that is just null counts as an empty profile, in line with null fields.
    if (document.is_null()) return profile;
    if (!document.is_object()) Mismatch(document, "Profile", "Profile");
    ReadString(document, "mode", profile.mode, "Profile");
    ReadString(document, "direction", profile.direction, "Profile");
    ReadString(document, "selected", profile.selected, "Profile");
    const auto nodes = document.find("nodes");
    if (nodes != document.end() && !nodes->is_null()) {
      if (!nodes->is_array()) Mismatch(*nodes, "Profile.nodes", "[]Node");
      profile.nodes.reserve(nodes->size());
      for (const auto& node : *nodes) profile.nodes.push_back(DecodeNode(node));
    }
  } catch (const DecodeError& error) {
    return Wrap(kFormatPrefix, Failure(error.message));
  }
  return profile;
}

// Checks in a fixed order and returns the first problem found. The profile is taken by reference
// to be changed: an empty selection becomes "auto", and stays so even if a later check fails.
Fault validate(Profile& profile) {
  if (profile.mode != "rule" && profile.mode != "direct" && profile.mode != "global") {
    return Failure(Format("未知模式 %q", {profile.mode}));
  }
  if (profile.direction != "out" && profile.direction != "home") {
    return Failure(Format("未知方向 %q", {profile.direction}));
  }
  const bool direct = profile.mode == "direct";
  // Direct mode may come without nodes, but any nodes it does list are still checked below.
  if (!direct && profile.nodes.empty()) return Failure("没有可用节点");
  if (profile.selected.empty()) profile.selected = "auto";

  // Holds views into the ids of `profile.nodes`, so the nodes must not be changed or moved while
  // the set is in use.
  std::set<std::string_view> seen;
  for (const auto& node : profile.nodes) {
    // The insert reports false for an id already present, so one condition covers both missing and
    // repeated ids.
    if (node.id.empty() || !seen.insert(node.id).second) {
      return Failure(Format("节点 id 缺失或重复：%q", {node.id}));
    }
    // The port is kept as a 64-bit integer up to this point, so 65536 or -1 arrives unchanged and
    // is refused rather than cut down to a valid-looking port.
    if (node.server.empty() || node.port < 1 || node.port > 65535) {
      return Failure(Format("节点 %s 地址或端口无效", {node.name}));
    }
  }
  // Runs after the loop, when `seen` holds every id. Direct mode skips it, so a selection that
  // names no listed node passes there.
  if (!direct && profile.selected != "auto" && !seen.contains(profile.selected)) {
    return Failure(Format("所选节点 %q 不存在", {profile.selected}));
  }
  return std::nullopt;
}

}  // namespace tervane
