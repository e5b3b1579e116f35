// Turns the text of a Clash configuration into the app's node list: VLESS (plain, TLS or
// REALITY), Trojan and Shadowsocks entries in order, each with the direction it serves.
#pragma once

#include <QList>
#include <QString>
#include <string_view>

#include "core/domain/proxy_node.h"

namespace tervane::app {

struct ClashParseResult {
  QList<ProxyNode> nodes;
};

// Throws FormatFailure: "订阅内容不是有效的 Clash 配置" when the document is not a mapping with a
// `proxies` list, or the YAML reader's own message when the text is not acceptable YAML.
ClashParseResult parseClash(std::string_view utf8);
ClashParseResult parseClash(const QString& text);

}  // namespace tervane::app
