/*
 * Holds one delivered subscription and converts it to and from its stored JSON. The node list is
 * derived from the text by the constructor and is not stored, so fromJson reads the Clash text
 * again, while withQuota copies the nodes already parsed. parseUserInfo stands apart and turns the
 * traffic header into named numbers.
 */
#include "service/subscription/official_subscription.h"

#include <cstdint>

#include "core/failures.h"
#include "sources/clash/clash_parser.h"

namespace tervane::app {

namespace {

[[noreturn]] void invalidRecord() {
  throw FormatFailure(QStringLiteral("线路订阅数据无效"));
}

// Nodes of other kinds are dropped without an error, so the result may be empty for a text that
// parses well.
QList<ProxyNode> realityNodes(const QString& text) {
  QList<ProxyNode> nodes;
  for (auto& node : parseClash(text).nodes) {
    if (node.isReality()) nodes.append(std::move(node));
  }
  return nodes;
}

// An integer, or none for absent or null; anything else is refused.
std::optional<qint64> optionalInteger(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<qint64>();
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<qint64>(found->get<std::uint64_t>());
  }
  invalidRecord();
}

}  // namespace

// The nodes are read from text_, not from the parameter, which has been moved from by then. This
// relies on text_ being declared before nodes_ in the class, as members are initialized in that
// order.
OfficialSubscription::OfficialSubscription(QString text, QDateTime fetched, qint64 upload,
                                           qint64 download, qint64 total,
                                           std::optional<QDateTime> expire,
                                           std::optional<AccountQuota> quota)
    : text_(std::move(text)),
      fetched_(std::move(fetched)),
      upload_(upload),
      download_(download),
      total_(total),
      expire_(std::move(expire)),
      quota_(std::move(quota)),
      nodes_(realityNodes(text_)) {}

nlohmann::ordered_json OfficialSubscription::toJson() const {
  nlohmann::ordered_json json;
  json["text"] = text_.toStdString();
  json["fetched"] = iso_time::format(fetched_).toStdString();
  json["upload"] = upload_;
  json["download"] = download_;
  json["total"] = total_;
  // Stored as a number of milliseconds, unlike fetched, which is ISO text; fromJson reads each in
  // its own form.
  json["expire"] = expire_ ? nlohmann::ordered_json(expire_->toMSecsSinceEpoch()) : nullptr;
  json["quota"] = quota_ ? quota_->toJson() : nullptr;
  return json;
}

OfficialSubscription OfficialSubscription::fromJson(const nlohmann::json& object) {
  if (!object.is_object()) invalidRecord();
  const auto quotaValue = object.find("quota");
  std::optional<AccountQuota> quota;
  // A quota that is absent, null or not an object counts as none, but an object with bad content
  // still throws.
  if (quotaValue != object.end() && quotaValue->is_object()) {
    quota = AccountQuota::fromJson(*quotaValue);
  }
  const auto text = object.find("text");
  if (text == object.end() || !text->is_string()) invalidRecord();
  const auto fetchedValue = object.find("fetched");
  if (fetchedValue == object.end() || !fetchedValue->is_string()) invalidRecord();
  const auto fetched = iso_time::parse(QString::fromStdString(fetchedValue->get<std::string>()));
  if (!fetched) invalidRecord();
  // An absent or null expire means no expiry, whereas absent or null traffic figures below become
  // 0.
  const auto expireMs = optionalInteger(object, "expire");
  std::optional<QDateTime> expire;
  if (expireMs) expire = QDateTime::fromMSecsSinceEpoch(*expireMs);
  return OfficialSubscription(QString::fromStdString(text->get<std::string>()), *fetched,
                              optionalInteger(object, "upload").value_or(0),
                              optionalInteger(object, "download").value_or(0),
                              optionalInteger(object, "total").value_or(0), expire,
                              std::move(quota));
}

OfficialSubscription OfficialSubscription::withQuota(AccountQuota quota) const {
  // Same text, so the same nodes: no need to read the Clash text again.
  OfficialSubscription merged = *this;
  // The figures are copied before quota is moved from. The fetch time and expiry stay those of the
  // original, and total takes the limit even when the quota is unlimited.
  merged.upload_ = quota.upload();
  merged.download_ = quota.download();
  merged.total_ = quota.limit();
  merged.quota_ = std::move(quota);
  return merged;
}

// From "upload=10; download=x; total=100" come upload 10 and total 100. Spaces around keys and
// values are trimmed, keys keep their case, and a number too large for 64 bits is skipped like any
// other bad one.
QMap<QString, qint64> parseUserInfo(const QString& header) {
  QMap<QString, qint64> values;
  for (const auto& item : header.split(u';')) {
    const auto pieces = item.split(u'=');
    if (pieces.size() != 2) continue;
    bool ok = false;
    const qint64 value = pieces[1].trimmed().toLongLong(&ok, 10);
    if (!ok) continue;
    values.insert(pieces[0].trimmed(), value);
  }
  return values;
}

}  // namespace tervane::app
