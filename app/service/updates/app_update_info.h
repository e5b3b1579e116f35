// A newer build announced by the service.
#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

struct AppUpdateInfo {
  QString version;  // may be empty
  qint64 versionNum = 0;
  QString downUrl;  // HTTPS, possibly with a "sha256=" fragment
  QString desc;
  bool force = false;
  std::optional<QString> sha256;  // 64 lower-case hexadecimal digits

  // The download link without its fragment.
  QUrl downloadUri() const;

  // The update in the service's answer, or none when its build is not newer than `current`.
  // Throws StateFailure "升级链接无效" for a link that is not HTTPS (or has a user, or no host),
  // and "升级校验值无效" for a "sha256=" fragment that is not 64 hexadecimal digits.
  static std::optional<AppUpdateInfo> fromJson(const nlohmann::json& data, qint64 current);

  bool operator==(const AppUpdateInfo&) const = default;
};

}  // namespace tervane::app
