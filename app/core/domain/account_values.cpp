/*
 * Checks account values and either returns them in one settled form or throws FormatFailure, so
 * callers need no error result.
 */
#include "core/domain/account_values.h"

#include <algorithm>

#include "core/failures.h"

namespace tervane::app {

QUrl apiOrigin(const QString& text) {
  // Strict mode makes malformed text an invalid URL instead of repairing it, and the check below
  // then rejects it.
  const QUrl url(text, QUrl::StrictMode);
  const bool rootOnly = url.path().isEmpty() || url.path() == u"/";
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || !rootOnly) {
    throw FormatFailure(QStringLiteral("服务地址配置错误：需要 HTTPS 根地址"));
  }
  return url;
}

QString parseUserId(const nlohmann::json& value) {
  // Unsigned comes first because 9223372036854775808 and above do not fit the signed read below.
  // Zero fails both tests and ends at the throw.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > 0) {
    return QString::number(value.get<std::uint64_t>());
  }
  if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
    return QString::number(value.get<std::int64_t>());
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const bool decimal =
        !text.empty() && text.front() >= '1' && text.front() <= '9' &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (decimal) return QString::fromStdString(text);
  }
  throw FormatFailure(QStringLiteral("账号响应的用户 ID 无效"));
}

}  // namespace tervane::app
