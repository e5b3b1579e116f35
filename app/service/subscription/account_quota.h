// The account's monthly traffic quota as the service reports it, with its stored JSON form.
#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

class AccountQuota {
 public:
  // Throws FormatFailure("流量额度数据无效") unless every count is ≥ 0 and the quota is either
  // unlimited or has a limit other than 0. `start` and `end` are dropped when unlimited.
  AccountQuota(qint64 limit, qint64 upload, qint64 download, qint64 reserved, bool unlimited,
               std::optional<QDateTime> start, std::optional<QDateTime> end);

  qint64 limit() const { return limit_; }
  qint64 upload() const { return upload_; }
  qint64 download() const { return download_; }
  qint64 reserved() const { return reserved_; }  // carried, not used in any computation
  bool unlimited() const { return unlimited_; }
  const std::optional<QDateTime>& start() const { return start_; }
  const std::optional<QDateTime>& end() const { return end_; }

  // Bytes left in the period: 0 when unlimited, else the limit less what was used, never below 0.
  qint64 remaining() const;

  // {"limit", "upload", "download", "reserved", "unlimited", "start", "end"}; dates as ISO 8601
  // texts or null.
  nlohmann::ordered_json toJson() const;
  // Throws FormatFailure("流量额度数据无效") on a missing or mistyped value or a bad date, and
  // as the constructor does.
  static AccountQuota fromJson(const nlohmann::json& object);

  bool operator==(const AccountQuota&) const = default;

 private:
  qint64 limit_;
  qint64 upload_;
  qint64 download_;
  qint64 reserved_;
  bool unlimited_;
  std::optional<QDateTime> start_;
  std::optional<QDateTime> end_;
};

namespace iso_time {

// An ISO 8601 date-time text, or none when it does not parse.
std::optional<QDateTime> parse(const QString& text);
// The date-time as ISO 8601 text with milliseconds.
QString format(const QDateTime& time);

}  // namespace iso_time
}  // namespace tervane::app
