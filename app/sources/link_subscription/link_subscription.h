// A Clash subscription of the user's own, downloaded from an HTTPS address. The record holds the
// text as received; its nodes are always derived from that text, never stored, so a record read
// back from storage is parsed again.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/domain/proxy_node.h"

namespace tervane::app {

class HttpClient;

class LinkSubscription {
 public:
  // Parses `text`: the parser's format failures pass through, and a text without any supported
  // node fails with FormatFailure("订阅中没有支持的线路").
  LinkSubscription(QDateTime fetched, QString text, QString url);

  const QString& url() const { return url_; }
  const QString& text() const { return text_; }
  const QDateTime& fetched() const { return fetched_; }
  const QList<ProxyNode>& nodes() const { return nodes_; }

  // {"url", "text", "fetched"}, "fetched" as ISO 8601 text of the local time.
  nlohmann::ordered_json toJson() const;
  // Throws FormatFailure when a key is missing or not text, "fetched" does not parse, or the
  // text gives no node.
  static LinkSubscription fromJson(const nlohmann::json& json);

 private:
  QString url_;
  QString text_;
  QDateTime fetched_;
  QList<ProxyNode> nodes_;
};

inline constexpr qint64 kLinkSubscriptionMaxBytes = 2 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kLinkSubscriptionBound = std::chrono::seconds(15);

// Downloads and parses the subscription at `address` (surrounding blanks are ignored): one GET
// through `client`, redirects not followed, the whole exchange bounded by `bound`.
// Failures: FormatFailure("请输入有效的 HTTPS 订阅链接") for an address that is not https, has
// no host, or carries user information or a fragment (nothing is sent); StateFailure
// ("订阅获取失败（HTTP <code>），请检查链接") for any status but 200; FormatFailure("订阅文件过大")
// once the body exceeds 2 MiB; TimeoutFailure at the bound; FormatFailure for a body that is
// not UTF-8 or not a Clash configuration with a supported node; the client's NetworkFailure.
QCoro::Task<LinkSubscription> fetchLinkSubscription(
    std::shared_ptr<HttpClient> client, QString address,
    std::chrono::milliseconds bound = kLinkSubscriptionBound);

}  // namespace tervane::app
