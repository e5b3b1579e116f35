/*
 * Answers questions about a node from its fields and writes it for the engine. Region and display
 * name are worked out from the name on each call, so nothing derived is stored.
 */
#include "core/domain/proxy_node.h"

#include "core/domain/node_naming.h"

namespace tervane::app {

bool ProxyNode::isReality() const {
  // The comparisons are exact and case-sensitive, and a node without a public key does not count.
  return f_.type == u"vless" && f_.security == u"reality" && !f_.publicKey.isEmpty();
}

QString ProxyNode::region() const {
  return regionOf(f_.name, f_.direction);
}

QString ProxyNode::displayName() const {
  return nodeDisplayName(f_.name);
}

nlohmann::ordered_json ProxyNode::toEngine() const {
  // The ordered type keeps the keys as listed, where plain json would sort them. Empty texts are
  // written too.
  return nlohmann::ordered_json{
      {"id", f_.id.toStdString()},
      {"name", f_.name.toStdString()},
      {"type", f_.type.toStdString()},
      {"server", f_.server.toStdString()},
      {"port", f_.port},
      {"password", f_.password.toStdString()},
      {"uuid", f_.uuid.toStdString()},
      {"method", f_.method.toStdString()},
      {"flow", f_.flow.toStdString()},
      {"security", f_.security.toStdString()},
      {"sni", f_.sni.toStdString()},
      {"insecure", f_.insecure},
      {"fingerprint", f_.fingerprint.toStdString()},
      {"publicKey", f_.publicKey.toStdString()},
      {"shortId", f_.shortId.toStdString()},
      {"network", f_.network.toStdString()},
      {"path", f_.path.toStdString()},
      {"host", f_.host.toStdString()},
  };
}

}  // namespace tervane::app
