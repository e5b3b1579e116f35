#include "sources/clash/clash_parser.h"

#include <QSet>
#include <optional>

#include "core/domain/node_naming.h"
#include "core/failures.h"
#include "sources/clash/yaml_document.h"

namespace tervane::app {
namespace {

QString textOf(const yaml::Value& value) {
  const auto text = value.text();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Names decide identity, direction and what is drawn, so they are read without the controls
// that could reorder the text around them.
QString nameOf(const yaml::Value& value) {
  return withoutDirectionControls(textOf(value));
}

// A port given as a number or as text; text that is not a decimal integer counts as 0.
int portOf(const yaml::Value& value) {
  return textOf(value).toInt();
}

const QString kHomeGroup = QStringLiteral("回国");

QSet<QString> homeGroupMembers(const yaml::Value& groups) {
  QSet<QString> members;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto group = groups.item(i);
    if (!group.isMap() || textOf(group["name"]) != kHomeGroup) continue;
    const auto proxies = group["proxies"];
    for (std::size_t j = 0; j < proxies.size(); ++j) members.insert(nameOf(proxies.item(j)));
  }
  return members;
}

// Any one of three signs is enough for home: group membership, the group's name inside the node's
// name, or the Hong Kong region. The name comes in untrimmed, just as the group members are
// stored, so the two match exactly.
Direction directionOf(const QString& name, const QSet<QString>& homeMembers) {
  const bool home = homeMembers.contains(name) || name.contains(kHomeGroup) ||
                    regionOf(name, Direction::out) == u"香港";
  return home ? Direction::home : Direction::out;
}

std::optional<ProxyNode> nodeOf(const yaml::Value& entry, Direction direction) {
  const auto type = textOf(entry["type"]).toLower();
  const auto name = nameOf(entry["name"]).trimmed();
  const auto server = textOf(entry["server"]).trimmed();
  const auto port = portOf(entry["port"]);
  if (name.isEmpty() || server.isEmpty() || port < 1 || port > 65535) return std::nullopt;

  ProxyNodeFields f;
  f.id = name;
  f.name = name;
  f.server = server;
  f.port = port;
  f.direction = direction;

  if (type == u"ss") {
    f.type = type;
    f.password = textOf(entry["password"]);
    f.method = textOf(entry["cipher"]);
    if (f.password.isEmpty() || f.method.isEmpty()) return std::nullopt;
    return ProxyNode(std::move(f));
  }
  if (type != u"trojan" && type != u"vless") return std::nullopt;

  const auto wsOptions = entry["ws-opts"];
  const auto grpcOptions = entry["grpc-opts"];
  const auto sni = entry["sni"];
  f.type = type;
  f.network = textOf(entry["network"]);
  f.path =
      f.network == u"grpc" ? textOf(grpcOptions["grpc-service-name"]) : textOf(wsOptions["path"]);
  f.host = textOf(wsOptions["headers"]["Host"]);
  f.sni = sni.isNullOrAbsent() ? textOf(entry["servername"]) : textOf(sni);
  f.insecure = entry["skip-cert-verify"].isTrue();
  f.fingerprint = textOf(entry["client-fingerprint"]);

  if (type == u"trojan") {
    f.password = textOf(entry["password"]);
    if (f.password.isEmpty()) return std::nullopt;
    f.security = QStringLiteral("tls");
    return ProxyNode(std::move(f));
  }

  f.uuid = textOf(entry["uuid"]);
  if (f.uuid.isEmpty()) return std::nullopt;
  f.flow = textOf(entry["flow"]);
  const auto reality = entry["reality-opts"];
  if (reality.isMap()) {
    f.security = QStringLiteral("reality");
  } else {
    f.security = entry["tls"].isTrue() ? QStringLiteral("tls") : QStringLiteral("none");
  }
  f.publicKey = textOf(reality["public-key"]);
  f.shortId = textOf(reality["short-id"]);
  return ProxyNode(std::move(f));
}

}  // namespace

ClashParseResult parseClash(std::string_view utf8) {
  const auto document = yaml::Document::read(utf8);
  const auto root = document.root();
  const auto proxies = root["proxies"];
  if (!root.isMap() || !proxies.isList()) {
    throw FormatFailure(QStringLiteral("订阅内容不是有效的 Clash 配置"));
  }

  const auto homeMembers = homeGroupMembers(root["proxy-groups"]);
  ClashParseResult result;
  QSet<QString> taken;
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    const auto entry = proxies.item(i);
    if (!entry.isMap()) continue;
    auto node = nodeOf(entry, directionOf(nameOf(entry["name"]), homeMembers));
    if (!node || taken.contains(node->id())) continue;
    taken.insert(node->id());
    result.nodes.append(std::move(*node));
  }
  return result;
}

ClashParseResult parseClash(const QString& text) {
  const auto utf8 = text.toUtf8();
  return parseClash(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace tervane::app
