/*
 * Checks, stores and computes the traffic quota. The constructor enforces the ranges, so quotas
 * read by fromJson pass the same test as those built directly; fromJson adds the checks on type
 * and presence. Dates go through iso_time in both directions, and each refusal here ends in the
 * one failure of invalidQuota.
 */
#include "service/subscription/account_quota.h"

#include <cstdint>

#include "core/failures.h"

namespace tervane::app {

namespace {

[[noreturn]] void invalidQuota() {
  throw FormatFailure(QStringLiteral("流量额度数据无效"));
}

// The JSON library also counts unsigned values as integers, and parsed non-negative numbers are
// stored as unsigned, hence two branches. Values above 9223372036854775807 are refused instead of
// wrapping to negative, and so is a fraction such as 1.0.
qint64 requiredInteger(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) invalidQuota();
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<qint64>();
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<qint64>(found->get<std::uint64_t>());
  }
  invalidQuota();
}

QDateTime requiredTime(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) invalidQuota();
  const auto time = iso_time::parse(QString::fromStdString(found->get<std::string>()));
  if (!time) invalidQuota();
  return *time;
}

nlohmann::ordered_json timeJson(const std::optional<QDateTime>& time) {
  if (!time) return nullptr;
  return iso_time::format(*time).toStdString();
}

}  // namespace

namespace iso_time {

std::optional<QDateTime> parse(const QString& text) {
  const auto time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time;
}

// A local time is written without an offset, and parse reads such a text as local time again.
QString format(const QDateTime& time) {
  return time.toString(Qt::ISODateWithMs);
}

}  // namespace iso_time

// Dropping the dates of an unlimited quota makes two such quotas equal whenever their counts
// agree. A limited quota may be built here without dates; only fromJson insists on them.
AccountQuota::AccountQuota(qint64 limit, qint64 upload, qint64 download, qint64 reserved,
                           bool unlimited, std::optional<QDateTime> start,
                           std::optional<QDateTime> end)
    : limit_(limit),
      upload_(upload),
      download_(download),
      reserved_(reserved),
      unlimited_(unlimited),
      start_(unlimited ? std::nullopt : std::move(start)),
      end_(unlimited ? std::nullopt : std::move(end)) {
  if (limit < 0 || upload < 0 || download < 0 || reserved < 0 || (!unlimited && limit == 0)) {
    invalidQuota();
  }
}

// With limit 100, upload 30 and download 50, 70 is left after the upload and 20 in the end; a
// download of 80 gives 0. Callers must ask unlimited() first, since 0 is also the answer there.
qint64 AccountQuota::remaining() const {
  if (unlimited_) return 0;
  // Counted down step by step: the sum of the counts may not fit.
  if (upload_ >= limit_) return 0;
  const qint64 afterUpload = limit_ - upload_;
  return download_ >= afterUpload ? 0 : afterUpload - download_;
}

nlohmann::ordered_json AccountQuota::toJson() const {
  return {{"limit", limit_},       {"upload", upload_},       {"download", download_},
          {"reserved", reserved_}, {"unlimited", unlimited_}, {"start", timeJson(start_)},
          {"end", timeJson(end_)}};
}

AccountQuota AccountQuota::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) invalidQuota();
  const auto flag = object.find("unlimited");
  // Only the JSON value true counts; an absent flag, 1 or "true" leaves the quota limited, so both
  // dates are then required.
  const bool unlimited = flag != object.end() && *flag == true;
  const qint64 limit = requiredInteger(object, "limit");
  const qint64 upload = requiredInteger(object, "upload");
  const qint64 download = requiredInteger(object, "download");
  const auto reservedValue = object.find("reserved");
  const qint64 reserved = reservedValue == object.end() || reservedValue->is_null()
                              ? 0
                              : requiredInteger(object, "reserved");
  std::optional<QDateTime> start;
  std::optional<QDateTime> end;
  if (!unlimited) {
    start = requiredTime(object, "start");
    end = requiredTime(object, "end");
  }
  return AccountQuota(limit, upload, download, reserved, unlimited, std::move(start),
                      std::move(end));
}

}  // namespace tervane::app
