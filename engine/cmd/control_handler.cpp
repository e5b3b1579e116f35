#include "cmd/control_handler.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace tervane {
namespace {

using nlohmann::json;

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// Replies are JSON objects with sorted keys and one trailing line feed. Texts from the operating
// system may hold invalid UTF-8: it is replaced rather than allowed to break the reply.
std::string ReplyBody(const json& reply) {
  return reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

ControlReply Success(json result) {
  json reply = json::object();
  reply["result"] = std::move(result);
  return ControlReply{200, "application/json", ReplyBody(reply)};
}

ControlReply Failed(json result, const std::string& error) {
  json reply = json::object();
  reply["result"] = std::move(result);
  reply["error"] = error;
  return ControlReply{200, "application/json", ReplyBody(reply)};
}

json StatusObject(const StatusRecord& record) {
  json status = json::object();
  status["state"] = record.state;
  status["available"] = true;
  status["startedAt"] = record.startedAt;
  status["protocolVersion"] = 1;
  if (record.checks) {
    status["checks"] = {
        {"dns", record.checks->dns}, {"ipv6", record.checks->ipv6}, {"tcp", record.checks->tcp}};
  }
  return status;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TokenMatches(std::string_view presented, std::string_view token) {
  if (presented.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(presented[i] ^ token[i]);
  }
  return difference == 0;
}

std::string TargetPath(std::string_view target) {
  // An absolute-form target ("http://host/rpc") carries its path after the authority.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.substr(0, scheme.size()) == scheme) {
      target.remove_prefix(scheme.size());
      const auto slash = target.find('/');
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && HexValue(target[i + 1]) >= 0 &&
        HexValue(target[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(target[i + 1]) * 16 + HexValue(target[i + 2]));
      i += 2;
    } else {
      path += target[i];
    }
  }
  return path;
}

ControlReply ControlHandler::Unauthorized() {
  return {401, kPlainText, "unauthorized\n"};
}
ControlReply ControlHandler::InvalidRequest() {
  return {400, kPlainText, "invalid request\n"};
}

std::optional<ControlReply> ControlHandler::Admit(const RequestHead& head) const {
  if (head.method != "POST" || TargetPath(head.target) != "/rpc" || head.hasOrigin) {
    return Unauthorized();
  }
  std::string_view presented = head.authorization;
  if (presented.substr(0, 7) == "Bearer ") presented.remove_prefix(7);
  if (!TokenMatches(presented, token_)) return Unauthorized();
  return std::nullopt;
}

Result<ControlCall> ControlHandler::DecodeCall(std::string_view body) {
  // Reading from a stream stops after the first complete value; what follows is not examined.
  json value;
  try {
    std::istringstream in{std::string(body)};
    in >> value;
  } catch (const json::exception& error) {
    return Failure(error.what());
  }
  // JSON null stands for "no value": a null body is a request without keys, and a key whose value
  // is null reads as absent (an absent method is unknown, an absent profile is empty text).
  ControlCall call;
  if (value.is_null()) return call;
  if (!value.is_object()) return Failure("request is not an object");
  for (const auto& [key, item] : value.items()) {
    std::string* field = key == "method"    ? &call.method
                         : key == "profile" ? &call.profile
                                            : nullptr;
    if (field == nullptr) return Failure("unknown field " + key);
    if (item.is_null()) continue;
    if (!item.is_string()) return Failure("non-string value for " + key);
    *field = item.get<std::string>();
  }
  return call;
}

ControlReply ControlHandler::Dispatch(const ControlCall& call) {
  std::string error;
  try {
    return Run(call);
  } catch (const std::exception& thrown) {
    error = thrown.what();
  } catch (...) {
    error = "internal error";
  }
  json result = nullptr;
  if (call.method == "connect" || call.method == "disconnect") {
    try {
      result = StatusObject(session_.Status());
    } catch (...) {
      // The failure is still the method's; its result stays null.
    }
  }
  return Failed(std::move(result), error);
}

ControlReply ControlHandler::Run(const ControlCall& call) {
  const std::string& method = call.method;
  if (method == "status") return Success(StatusObject(session_.Status()));
  if (method == "connect") {
    const Fault fault = session_.Start(call.profile);
    json status = StatusObject(session_.Status());
    return fault ? Failed(std::move(status), fault->text()) : Success(std::move(status));
  }
  if (method == "disconnect") {
    const Fault fault = session_.Stop();
    json status = StatusObject(session_.Status());
    return fault ? Failed(std::move(status), fault->text()) : Success(std::move(status));
  }
  if (method == "traffic") return Success(core_.Traffic());
  if (method == "observation") return Success(core_.Observation());
  if (method == "httpPort") return Success(core_.HTTPPort());
  if (method == "clearSavedConfiguration") {
    if (core_.Running()) return Failed(nullptr, "请先断开连接");
    return Success(nullptr);
  }
  return Failed(nullptr, "unknown method");
}

}  // namespace tervane
