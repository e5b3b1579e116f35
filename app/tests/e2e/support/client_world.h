// The sandbox world as seen by an app program that runs inside its `client` namespace (started
// through `sandbox/world exec`): the world's state file, a check that this process really is in
// that namespace, and the service's admin interface.
#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/domain/proxy_node.h"

namespace tervane::app::testing {

class ClientWorld {
 public:
  // The world named by $TERVANE_SANDBOX_STATE, when it is up and this process runs as root
  // inside its client namespace; otherwise none, with `why`.
  static std::optional<ClientWorld> load(QString& why);

  // The value of `key` in the state file; empty when it has none.
  QString operator[](const char* key) const;

  // The admin interface over its Unix socket: the answer's JSON (null without a body).
  // Throws std::runtime_error on a broken exchange or a non-2xx answer.
  nlohmann::json admin(const QByteArray& method, const QByteArray& path,
                       const nlohmann::json& body = nullptr) const;

 private:
  explicit ClientWorld(nlohmann::json values) : values_(std::move(values)) {}
  nlohmann::json values_;
};

// The sandbox's Shadowsocks node as a subscription would give it.
ProxyNode sandboxShadowsocksNode(const ClientWorld& world);

// The trimmed body of a GET of `url`, sent directly (as any program on the computer would) or,
// with `proxyPort` above 0, through the HTTP proxy on 127.0.0.1:proxyPort; empty on any failure
// and after 20 s.
QString fetch(const QString& url, int proxyPort = 0);

// The connection profile the app writes for `node` alone in "global" mode, direction out.
QString globalProfile(const ProxyNode& node);

}  // namespace tervane::app::testing
