// Linux: the systemd machine identifier and the host name.
#include <QFile>
#include <QSysInfo>

#include "service/api_identity/api_identity.h"
#include "service/api_identity/api_identity_platform.h"

namespace tervane::app {

namespace identityPlatform {

QString deviceType() {
  return QStringLiteral("Linux");
}
QString hashPrefix() {
  return QStringLiteral("tervane:linux:");
}
QString unreadableMessage() {
  return QStringLiteral("无法读取设备身份");
}

}  // namespace identityPlatform

DeviceInfo readDeviceInfo() {
  DeviceInfo info;
  // A file that cannot be opened leaves machineId empty and raises nothing here; the host name is
  // filled in either way.
  QFile file(QStringLiteral("/etc/machine-id"));
  if (file.open(QIODevice::ReadOnly)) {
    // The file ends in a newline; without the trim it would become part of the identifier.
    info.machineId = QString::fromUtf8(file.read(4096)).trimmed();
  }
  info.computerName = QSysInfo::machineHostName();
  return info;
}

}  // namespace tervane::app
