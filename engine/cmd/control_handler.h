// The control interface in steps: which requests are admitted, how a body becomes a call, and what
// each method answers. The HTTP server runs them between its reads (admission before the body is
// read, the method under the call lock); tests drive them without sockets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "core/core_control.h"
#include "desktop/session_control.h"

namespace tervane {

inline constexpr std::size_t kControlBodyLimit = 1024 * 1024;

struct RequestHead {
  std::string method;         // "POST"
  std::string target;         // "/rpc", possibly with a query
  bool hasOrigin = false;     // any "Origin" header at all
  std::string authorization;  // the "Authorization" header's value
};

struct ControlReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

struct ControlCall {
  std::string method;
  std::string profile;
};

// Constant-time equality for the bearer token (time does not depend on where values differ).
bool TokenMatches(std::string_view presented, std::string_view token);

// The path of a request target with its query removed and percent-escapes decoded.
std::string TargetPath(std::string_view target);

class ControlHandler {
 public:
  ControlHandler(std::string token, SessionControl& session, CoreControl& core)
      : token_(std::move(token)), session_(session), core_(core) {}

  // Method, path, "Origin" and token, in that order: a 401 reply when the request is refused.
  std::optional<ControlReply> Admit(const RequestHead& head) const;

  // The first JSON value of the body as a call object; unknown keys or non-string values fail. JSON
  // null reads as absent: for the whole body (no keys) and for a key's value.
  static Result<ControlCall> DecodeCall(std::string_view body);

  // Runs one method. The caller holds the call lock. An exception from the method is its failure:
  // a reply with the exception's text as "error" (and the status record for "connect" and
  // "disconnect", as their failures carry).
  ControlReply Dispatch(const ControlCall& call);

  static ControlReply Unauthorized();
  static ControlReply InvalidRequest();

 private:
  ControlReply Run(const ControlCall& call);

  std::string token_;
  SessionControl& session_;
  CoreControl& core_;
};

}  // namespace tervane
