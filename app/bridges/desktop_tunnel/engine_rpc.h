// The app's side of the engine's control calls, as pure functions: the request body, the reading
// of a reply, and the status maps made from the engine's records.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

// The deepest nesting of arrays and objects read from a reply (the reply object itself counts
// one); the engine's replies use three.
inline constexpr int kReplyDepthLimit = 64;

// {"method": …} with "profile" only when one is given.
QByteArray rpcRequestBody(const QString& method, const std::optional<QString>& profile);

// The "result" of a reply. A status other than 200 fails with "加速引擎控制请求失败（status）",
// an "error" that is present and not null fails with its text (both StateFailure), a body that
// is not a JSON object, or is nested deeper than the limit, with a FormatFailure.
nlohmann::json rpcResult(int status, const QByteArray& body);

// A JSON value as the matching QVariant (objects as QVariantMap, integers as qint64); a
// FormatFailure when it is nested deeper than the limit.
QVariant variantOf(const nlohmann::json& value);

// A status record as a status map; a FormatFailure when it is not an object.
QVariantMap statusMapOf(const nlohmann::json& record);

// Whether a "status" answer comes from an engine that speaks this app's protocol.
bool speaksOurProtocol(const nlohmann::json& statusAnswer);

// The locally made maps.
QVariantMap localStatusMap(const QString& state, bool available);

}  // namespace tervane::app
