// The account's own routes: the Clash text the service delivered, its traffic figures and, for
// accounts with a monthly quota, that quota. Only REALITY nodes are kept.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/domain/proxy_node.h"
#include "service/subscription/account_quota.h"

namespace tervane::app {

class OfficialSubscription {
 public:
  // Parses `text` for its nodes; the Clash reader's FormatFailure ends the making.
  OfficialSubscription(QString text, QDateTime fetched, qint64 upload, qint64 download,
                       qint64 total, std::optional<QDateTime> expire,
                       std::optional<AccountQuota> quota);

  const QString& text() const { return text_; }
  const QDateTime& fetched() const { return fetched_; }
  qint64 upload() const { return upload_; }
  qint64 download() const { return download_; }
  qint64 total() const { return total_; }
  const std::optional<QDateTime>& expire() const { return expire_; }
  const std::optional<AccountQuota>& quota() const { return quota_; }
  // The REALITY nodes of the text, in order.
  const QList<ProxyNode>& nodes() const { return nodes_; }

  // {"text", "fetched", "upload", "download", "total", "expire" (ms since the epoch or null),
  // "quota" (object or null)}.
  nlohmann::ordered_json toJson() const;
  // Throws FormatFailure on a mistyped value, and what the quota and the Clash reader throw.
  static OfficialSubscription fromJson(const nlohmann::json& object);

  // The same routes with the figures of `quota`.
  OfficialSubscription withQuota(AccountQuota quota) const;

 private:
  QString text_;
  QDateTime fetched_;
  qint64 upload_;
  qint64 download_;
  qint64 total_;
  std::optional<QDateTime> expire_;
  std::optional<AccountQuota> quota_;
  QList<ProxyNode> nodes_;
};

// The "subscription-userinfo" header: "key=value" items separated by ";". Items that are not
// exactly one key and one integer are skipped; a later key replaces an earlier one.
QMap<QString, qint64> parseUserInfo(const QString& header);

}  // namespace tervane::app
