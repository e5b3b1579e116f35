/*
 * Reads the service's JSON answer into an `AppUpdateInfo` and decides whether it is an update at
 * all. `fromJson` takes the build number first and stops there if it is not newer; after that it
 * checks the link, takes the digest out of the link's fragment and copies the remaining fields.
 * The helpers accept numbers and flags in several JSON forms.
 */
#include "service/updates/app_update_info.h"

#include <QRegularExpression>

#include "core/failures.h"
#include "service/account/service_call.h"

namespace tervane::app {

using service_call::member;
using service_call::textOf;

namespace {

// The text form of a value; absent or null gives the empty text.
QString optionalText(const nlohmann::json& value) {
  return value.is_null() ? QString() : textOf(value);
}

// An unreadable number becomes 0, which `fromJson` treats as no update for a `current` of 0 or
// more. The text " 120 " gives 120 and "abc" gives 0.
qint64 buildNumberOf(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
    return static_cast<qint64>(value.get<std::uint64_t>());
  }
  bool ok = false;
  const qint64 parsed = optionalText(value).trimmed().toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

// True, 1, 1.0 and the exact text "1" force the update; the text "true" does not.
bool isForced(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1.0;
  return value.is_string() && value.get_ref<const std::string&>() == "1";
}

}  // namespace

QUrl AppUpdateInfo::downloadUri() const {
  return QUrl(downUrl).adjusted(QUrl::RemoveFragment);
}

std::optional<AppUpdateInfo> AppUpdateInfo::fromJson(const nlohmann::json& data, qint64 current) {
  AppUpdateInfo info;
  info.versionNum = buildNumberOf(member(data, "versionNum"));
  // Comparing before the link is read means that an old build with a bad link gives none, not an
  // exception.
  if (current >= info.versionNum) return std::nullopt;

  info.downUrl = optionalText(member(data, "downUrl")).trimmed();
  const QUrl url(info.downUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    throw StateFailure(QStringLiteral("升级链接无效"));
  }
  const QString fragment = url.fragment();
  // The prefix is matched in any case and is 7 characters long, hence `mid(7)`. Any other fragment
  // leaves `sha256` unset.
  if (fragment.toLower().startsWith(u"sha256=")) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString value = fragment.mid(7).trimmed();
    if (!digest.match(value).hasMatch()) throw StateFailure(QStringLiteral("升级校验值无效"));
    info.sha256 = value.toLower();
  }
  info.force = isForced(member(data, "forceUpdate"));
  info.version = optionalText(member(data, "version")).trimmed();
  info.desc = optionalText(member(data, "desc"));
  return info;
}

}  // namespace tervane::app
