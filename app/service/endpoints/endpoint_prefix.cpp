#include "service/endpoints/endpoint_prefix.h"

#include "core/failures.h"

namespace tervane::app {

namespace {

[[noreturn]] void notAPrefix() {
  throw FormatFailure(QStringLiteral("接口前缀必须是 HTTPS 地址"));
}

}  // namespace

QUrl endpointPrefix(const QString& text) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    notAPrefix();
  }
  // Request paths are appended to the prefix's path, so it must not end in "/".
  const QString path = url.path(QUrl::FullyEncoded);
  if (path.endsWith(u'/')) url.setPath(path.chopped(1), QUrl::StrictMode);
  return url;
}

QUrl endpointPrefix(const nlohmann::json& value) {
  if (!value.is_string()) notAPrefix();
  return endpointPrefix(QString::fromStdString(value.get_ref<const std::string&>()));
}

}  // namespace tervane::app
