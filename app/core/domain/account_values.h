// Validators of values that identify an account and its service.
#pragma once

#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace tervane::app {

// The service origin as a URL: "https", a host, no user, query or fragment, path "" or "/".
// Throws FormatFailure("服务地址配置错误：需要 HTTPS 根地址") otherwise.
QUrl apiOrigin(const QString& text);

// A user id as decimal text of a positive integer without leading zeros, from a JSON integer or
// a JSON string of that form. Throws FormatFailure("账号响应的用户 ID 无效") otherwise.
QString parseUserId(const nlohmann::json& value);

}  // namespace tervane::app
