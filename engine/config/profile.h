// The connection profile: what the engine connects to, sent by the app as the "profile" text of
// "connect". Decoding ignores unknown keys; validation yields the first failure in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace tervane {

struct Node {
  std::string id;
  std::string name;
  std::string type;  // "vless", "trojan" or "ss"
  std::string server;
  std::int64_t port = 0;
  std::string password;
  std::string uuid;
  std::string method;
  std::string flow;
  std::string security;  // "", "none", "tls" or "reality"
  std::string sni;
  bool insecure = false;
  std::string fingerprint;
  std::string publicKey;
  std::string shortId;
  std::string network;  // "", "tcp", "ws" or "grpc"
  std::string path;
  std::string host;

  bool operator==(const Node&) const = default;
};

struct Profile {
  std::string mode;       // "rule", "global" or "direct"
  std::string direction;  // "out" or "home"
  std::string selected;   // a node id or "auto"; empty reads as "auto" after validation
  std::vector<Node> nodes;

  bool operator==(const Profile&) const = default;
};

// Profile text to Profile; failures read "连接配置格式错误: <decoder's message>".
Result<Profile> DecodeProfile(std::string_view text);

// Checks a decoded profile in the fixed order and stops at the first failure. Replaces an empty
// "selected" by "auto".
Fault validate(Profile& profile);

}  // namespace tervane
