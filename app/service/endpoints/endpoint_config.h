// The endpoint configuration published by the service: a versioned, non-empty list of API prefixes
// with an optional expiry. Its JSON map {"s", "a", "e"} is both the sealed record's plaintext and
// the persisted form.
#pragma once

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

class EndpointConfig {
 public:
  EndpointConfig(qint64 serial, QList<QUrl> prefixes, std::optional<QDateTime> expiresAt);

  // "s" an integer, "a" a non-empty list of prefixes (each through endpointPrefix), "e" absent,
  // null or whole seconds since the epoch. Throws FormatFailure("接口配置格式错误") for a wrong
  // shape, including an "e" whose milliseconds do not fit a date; endpointPrefix's failure for a
  // bad prefix.
  static EndpointConfig fromJson(const nlohmann::json& map);

  // "s", "a" (URL texts in order) and, only with an expiry, "e" in whole seconds.
  nlohmann::ordered_json toJson() const;

  // True only with an expiry that lies before `now`.
  bool expired(const QDateTime& now) const;

  qint64 serial() const { return serial_; }
  const QList<QUrl>& prefixes() const { return prefixes_; }
  const std::optional<QDateTime>& expiresAt() const { return expiresAt_; }

  // The same prefixes in the same order, compared by their URL texts.
  bool samePrefixes(const EndpointConfig& other) const;

 private:
  qint64 serial_;
  QList<QUrl> prefixes_;
  std::optional<QDateTime> expiresAt_;
};

}  // namespace tervane::app
