// The identity every API request carries in "x-user-agent": the pinned device identifier, the
// computer's name, the platform and the app build.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

class SecureStore;

// The text inside the first "DEVICE_ID(...)" of an identity text; empty without a match.
QString deviceIdFromAgent(const std::optional<QString>& identity);

// The user identifier of a response payload: its "user" object, or "userInfo" when "user" is
// absent or null; parseUserId of the object's non-null "id" (with its failure). Nothing otherwise.
std::optional<QString> responseUserId(const nlohmann::json& data);

struct PackageInfo {
  QString name;
  QString version;
  QString buildNumber;

  // The build's package name, version and build number.
  static PackageInfo builtIn();
};

// What the platform tells about the machine. machineId is empty when it cannot be read.
struct DeviceInfo {
  QString machineId;
  QString computerName;
};

// Windows: the registry's SQMClient MachineId and the computer name; Linux: /etc/machine-id and
// the host name.
DeviceInfo readDeviceInfo();

// "DEVICE_ID(..) DEVICE_NAME(..) DEVICE_TYPE(<platform>) PACKAGE_NAME(..) VERSION(..)
// BUILDNUMBER(..)", the values unescaped.
QString identityText(const QString& deviceId, const QString& computerName,
                     const PackageInfo& package);

// Lowercase hex MD5 of the platform's hash prefix ("tervane:windows:" / "tervane:linux:") and the
// machine identifier.
QString deviceIdCandidate(const QString& machineId);

// The device identifier kept under "apiDeviceIdV1" (in the app's namespace of the secure store)
// when it is 32 lowercase hex digits; otherwise the candidate, stored there first.
QCoro::Task<QString> pinnedDeviceId(SecureStore& store, QString candidate);

// The identity text of this device and build. Throws StateFailure when the machine identifier
// cannot be read.
QCoro::Task<QString> apiIdentity(SecureStore& store);

}  // namespace tervane::app
