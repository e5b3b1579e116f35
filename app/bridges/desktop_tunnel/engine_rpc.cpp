/*
 * Turns control calls into JSON bytes and replies back into values. A reply passes the HTTP status
 * check, the parse and the error check before its result is handed out, and a status record can
 * then be converted recursively into Qt types. Nothing is kept between calls, and unusable replies
 * leave as exceptions.
 */
#include "bridges/desktop_tunnel/engine_rpc.h"

#include <QVariantList>

#include "core/failures.h"

namespace tervane::app {

QByteArray rpcRequestBody(const QString& method, const std::optional<QString>& profile) {
  nlohmann::ordered_json body;
  body["method"] = method.toStdString();
  if (profile) body["profile"] = profile->toStdString();
  return QByteArray::fromStdString(body.dump());
}

nlohmann::json rpcResult(int status, const QByteArray& body) {
  if (status != 200) {
    throw StateFailure(QStringLiteral("加速引擎控制请求失败（%1）").arg(status));
  }
  // With parse exceptions switched off, broken JSON yields a discarded value, which is no object
  // either, so the next check covers both cases.
  const auto reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
  if (!reply.is_object()) throw FormatFailure(QStringLiteral("加速引擎的回复格式无效"));
  if (const auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
    // An error that is not text is dumped as JSON: {"error":{"code":5}} fails with the message
    // {"code":5}.
    throw StateFailure(
        QString::fromStdString(error->is_string() ? error->get<std::string>() : error->dump()));
  }
  // A missing result comes back as null, which statusMapOf would reject.
  return reply.value("result", nlohmann::json());
}

QVariant variantOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      QVariantMap map;
      for (const auto& [key, item] : value.items()) {
        map.insert(QString::fromStdString(key), variantOf(item));
      }
      return map;
    }
    case nlohmann::json::value_t::array: {
      QVariantList list;
      for (const auto& item : value) list.append(variantOf(item));
      return list;
    }
    case nlohmann::json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return QVariant::fromValue(value.get<qint64>());
    // The parser stores non-negative whole numbers as unsigned, so 7 arrives as quint64 and -7 as
    // qint64.
    case nlohmann::json::value_t::number_unsigned:
      return QVariant::fromValue(value.get<quint64>());
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    // Null ends here and becomes an invalid QVariant.
    default:
      return {};
  }
}

QVariantMap statusMapOf(const nlohmann::json& record) {
  if (!record.is_object()) throw FormatFailure(QStringLiteral("加速引擎状态格式无效"));
  return variantOf(record).toMap();
}

bool speaksOurProtocol(const nlohmann::json& statusAnswer) {
  if (!statusAnswer.is_object()) return false;
  const auto version = statusAnswer.find("protocolVersion");
  // Compared as numbers, so 1.0 passes like 1, while the text "1" fails is_number.
  return version != statusAnswer.end() && version->is_number() && *version == 1;
}

QVariantMap localStatusMap(const QString& state, bool available) {
  return {{QStringLiteral("state"), state}, {QStringLiteral("available"), available}};
}

}  // namespace tervane::app
