/*
 * Turns the JSON form of an endpoint configuration into a checked value and back. fromJson()
 * validates the fields before it constructs anything, so one bad field rejects the whole
 * configuration. toJson() writes the same keys, which lets the stored text be read again by
 * fromJson(). The expiry is in seconds in the JSON and in milliseconds inside, and the conversions
 * guard against overflow and wrong rounding.
 */
#include "service/endpoints/endpoint_config.h"

#include <limits>

#include "core/failures.h"
#include "service/endpoints/endpoint_prefix.h"

namespace tervane::app {

namespace {

[[noreturn]] void badConfig() {
  throw FormatFailure(QStringLiteral("接口配置格式错误"));
}

// A JSON integer that fits a signed 64-bit value.
std::optional<qint64> signedInteger(const nlohmann::json& value) {
  // Asked first because is_number_integer() is also true for unsigned values, and reading a large
  // one as signed would wrap. 9223372036854775808 is one too many and gives nothing.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      return std::nullopt;
    }
    return static_cast<qint64>(number);
  }
  // A number written with a fraction, even 5.0, is not an integer here and gives nothing.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<QDateTime> expiryFromSeconds(const nlohmann::json& value) {
  // An explicit null means the same as a missing field: the configuration does not expire.
  if (value.is_null()) return std::nullopt;
  const auto seconds = signedInteger(value);
  if (!seconds) badConfig();
  qint64 milliseconds = 0;
  // The largest count of seconds that passes is 9223372036854775; one more overflows when
  // multiplied by 1000.
  if (__builtin_mul_overflow(*seconds, qint64{1000}, &milliseconds)) badConfig();
  auto moment = QDateTime::fromMSecsSinceEpoch(milliseconds);
  // Local time cannot hold every instant a 64-bit count of milliseconds can name.
  if (!moment.isValid() || moment.toMSecsSinceEpoch() != milliseconds) badConfig();
  return moment;
}

// Whole seconds, rounded down, also before the epoch.
qint64 floorSeconds(qint64 milliseconds) {
  auto seconds = milliseconds / 1000;
  // Division truncates towards zero: -1500 gives -1 with remainder -500, and the correction makes
  // it -2. 1500 gives 1 and needs none.
  if (milliseconds % 1000 < 0) --seconds;
  return seconds;
}

}  // namespace

EndpointConfig::EndpointConfig(qint64 serial, QList<QUrl> prefixes,
                               std::optional<QDateTime> expiresAt)
    : serial_(serial), prefixes_(std::move(prefixes)), expiresAt_(std::move(expiresAt)) {}

EndpointConfig EndpointConfig::fromJson(const nlohmann::json& map) {
  if (!map.is_object()) badConfig();
  const auto serialField = map.find("s");
  const auto prefixField = map.find("a");
  const auto expiryField = map.find("e");
  // The tests for a missing field come first, since an end iterator must not be dereferenced.
  if (serialField == map.end() || prefixField == map.end() || !prefixField->is_array() ||
      prefixField->empty()) {
    badConfig();
  }
  const auto serial = signedInteger(*serialField);
  if (!serial) badConfig();
  const auto expiresAt = expiryField == map.end() ? std::nullopt : expiryFromSeconds(*expiryField);

  QList<QUrl> prefixes;
  prefixes.reserve(static_cast<qsizetype>(prefixField->size()));
  // The order of the array is kept, because it is the order in which the prefixes are tried.
  for (const auto& element : *prefixField) prefixes.append(endpointPrefix(element));
  return EndpointConfig(*serial, std::move(prefixes), expiresAt);
}

// The ordered JSON type keeps the keys in the order of insertion: s, a, then e.
nlohmann::ordered_json EndpointConfig::toJson() const {
  nlohmann::ordered_json map;
  map["s"] = serial_;
  auto prefixes = nlohmann::ordered_json::array();
  for (const auto& prefix : prefixes_) {
    prefixes.push_back(prefix.toString(QUrl::FullyEncoded).toStdString());
  }
  map["a"] = std::move(prefixes);
  // Left out without an expiry, which fromJson() reads back as none. Rounding down means that a
  // stored copy never lasts longer than the original.
  if (expiresAt_) map["e"] = floorSeconds(expiresAt_->toMSecsSinceEpoch());
  return map;
}

bool EndpointConfig::expired(const QDateTime& now) const {
  // The exact moment of expiry still counts as valid; without an expiry the result is false.
  return expiresAt_ && now > *expiresAt_;
}

// The order counts: the same prefixes in another sequence are different, as a position in the list
// would then mean another prefix. Serial and expiry are not compared.
bool EndpointConfig::samePrefixes(const EndpointConfig& other) const {
  if (prefixes_.size() != other.prefixes_.size()) return false;
  for (qsizetype i = 0; i < prefixes_.size(); ++i) {
    if (prefixes_[i].toString(QUrl::FullyEncoded) !=
        other.prefixes_[i].toString(QUrl::FullyEncoded)) {
      return false;
    }
  }
  return true;
}

}  // namespace tervane::app
