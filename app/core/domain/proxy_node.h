// One proxy server the tunnel can use. A node is an immutable value: every text member is present
// (empty when the source gave nothing), and a change means building a new node.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "core/domain/enums.h"

namespace tervane::app {

struct ProxyNodeFields {
  QString id{};
  QString name{};
  QString type{};  // "vless", "trojan" or "ss"
  QString server{};
  int port = 0;
  Direction direction = Direction::out;
  QString password{};
  QString uuid{};
  QString method{};
  QString flow{};
  QString security{};
  QString sni{};
  QString fingerprint{};
  QString publicKey{};
  QString shortId{};
  QString network{};
  QString path{};  // WebSocket path, or the gRPC service name when network is "grpc"
  QString host{};
  bool insecure = false;

  bool operator==(const ProxyNodeFields&) const = default;
};

class ProxyNode {
 public:
  explicit ProxyNode(ProxyNodeFields fields) : f_(std::move(fields)) {}

  const QString& id() const { return f_.id; }
  const QString& name() const { return f_.name; }
  const QString& type() const { return f_.type; }
  const QString& server() const { return f_.server; }
  int port() const { return f_.port; }
  Direction direction() const { return f_.direction; }
  const QString& password() const { return f_.password; }
  const QString& uuid() const { return f_.uuid; }
  const QString& method() const { return f_.method; }
  const QString& flow() const { return f_.flow; }
  const QString& security() const { return f_.security; }
  const QString& sni() const { return f_.sni; }
  const QString& fingerprint() const { return f_.fingerprint; }
  const QString& publicKey() const { return f_.publicKey; }
  const QString& shortId() const { return f_.shortId; }
  const QString& network() const { return f_.network; }
  const QString& path() const { return f_.path; }
  const QString& host() const { return f_.host; }
  bool insecure() const { return f_.insecure; }
  const ProxyNodeFields& fields() const { return f_; }

  bool isReality() const;
  QString region() const;
  QString displayName() const;

  // The node as one element of the connection profile's "nodes": 18 keys in a fixed order,
  // without the direction.
  nlohmann::ordered_json toEngine() const;

  bool operator==(const ProxyNode&) const = default;

 private:
  ProxyNodeFields f_;
};

}  // namespace tervane::app
