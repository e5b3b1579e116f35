#include "service/api_identity/api_identity.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include "core/built_in_settings.h"
#include "core/domain/account_values.h"
#include "core/failures.h"
#include "core/secure_storage/local_store.h"
#include "core/secure_storage/store_keys.h"
#include "service/api_identity/api_identity_platform.h"

namespace tervane::app {

QString deviceIdFromAgent(const std::optional<QString>& identity) {
  if (!identity) return {};
  // The lazy match stops at the first closing parenthesis: "DEVICE_ID(ab) DEVICE_NAME(c)" gives
  // "ab".
  static const QRegularExpression pattern(QStringLiteral(R"(DEVICE_ID\((.*?)\))"));
  const auto match = pattern.match(*identity);
  return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<QString> responseUserId(const nlohmann::json& data) {
  if (!data.is_object()) return std::nullopt;
  auto user = data.find("user");
  // "userInfo" is tried only when "user" is missing or null; a "user" of another type, such as a
  // text, gives none.
  if (user == data.end() || user->is_null()) user = data.find("userInfo");
  if (user == data.end() || !user->is_object()) return std::nullopt;
  const auto id = user->find("id");
  if (id == user->end() || id->is_null()) return std::nullopt;
  return parseUserId(*id);
}

PackageInfo PackageInfo::builtIn() {
  return PackageInfo{QString::fromUtf8(settings::kPackageName),
                     QString::fromUtf8(settings::kVersion),
                     QString::fromUtf8(settings::kBuildNumber)};
}

QString identityText(const QString& deviceId, const QString& computerName,
                     const PackageInfo& package) {
  // One arg call fills all markers in a single pass, so a "%1" inside the computer name stays as
  // it is.
  return QStringLiteral(
             "DEVICE_ID(%1) DEVICE_NAME(%2) DEVICE_TYPE(%3) PACKAGE_NAME(%4) "
             "VERSION(%5) BUILDNUMBER(%6)")
      .arg(deviceId, computerName, identityPlatform::deviceType(), package.name, package.version,
           package.buildNumber);
}

QString deviceIdCandidate(const QString& machineId) {
  // The hex digest has 32 lowercase characters, the form pinnedDeviceId accepts when it reads the
  // value back.
  const auto digest = QCryptographicHash::hash(
      (identityPlatform::hashPrefix() + machineId).toUtf8(), QCryptographicHash::Md5);
  return QString::fromLatin1(digest.toHex());
}

QCoro::Task<QString> pinnedDeviceId(SecureStore& store, QString candidate) {
  // Anchored at the very end: "$" would also let a value with a final line feed through.
  static const QRegularExpression pinned(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
  // The key lives under the app's namespace like every other secret of the app.
  const auto key = secureStorageKey(storeKeys::apiDeviceId);
  auto reading = store.read(key);
  const auto stored = co_await std::move(reading);
  if (stored && pinned.match(*stored).hasMatch()) co_return *stored;
  auto writing = store.write(key, candidate);
  co_await std::move(writing);
  co_return candidate;
}

// `store` is held by reference across the suspensions, so it must outlive the task.
QCoro::Task<QString> apiIdentity(SecureStore& store) {
  const auto device = readDeviceInfo();
  // Stops before anything is stored: without a machine identifier only the prefix would be hashed,
  // giving the same candidate wherever that prefix is used.
  if (device.machineId.isEmpty()) throw StateFailure(identityPlatform::unreadableMessage());
  auto pinning = pinnedDeviceId(store, deviceIdCandidate(device.machineId));
  const auto deviceId = co_await std::move(pinning);
  co_return identityText(deviceId, device.computerName, PackageInfo::builtIn());
}

}  // namespace tervane::app
