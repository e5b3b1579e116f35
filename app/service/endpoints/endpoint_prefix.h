// The validator of API prefixes: the roots onto which API requests are rewritten.
#pragma once

#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace tervane::app {

// An HTTPS URL with a host and no user information, query or fragment, with one trailing "/" of
// its path removed ("https://h/" becomes "https://h"); port and the rest of the path stay. Throws
// FormatFailure("接口前缀必须是 HTTPS 地址") for anything else.
QUrl endpointPrefix(const QString& text);

// The same for a JSON value; a value that is not a string fails with the same message.
QUrl endpointPrefix(const nlohmann::json& value);

}  // namespace tervane::app
