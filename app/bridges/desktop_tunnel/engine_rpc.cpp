#include "bridges/desktop_tunnel/engine_rpc.h"

#include <QVariantList>
#include <utility>
#include <vector>

#include "core/failures.h"

namespace tervane::app {

namespace {

const QString kBadReply = QStringLiteral("加速引擎的回复格式无效");

// Without recursion, so that a reply nested beyond any stack is measured safely.
bool nestedWithin(const nlohmann::json& value, int limit) {
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (depth >= limit) return false;
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

QVariant boundedVariantOf(const nlohmann::json& value, int depth) {
  if (value.is_structured() && depth > kReplyDepthLimit) throw FormatFailure(kBadReply);
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      QVariantMap map;
      for (const auto& [key, item] : value.items()) {
        map.insert(QString::fromStdString(key), boundedVariantOf(item, depth + 1));
      }
      return map;
    }
    case nlohmann::json::value_t::array: {
      QVariantList list;
      for (const auto& item : value) list.append(boundedVariantOf(item, depth + 1));
      return list;
    }
    case nlohmann::json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return QVariant::fromValue(value.get<qint64>());
    case nlohmann::json::value_t::number_unsigned:
      return QVariant::fromValue(value.get<quint64>());
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    default:
      return {};
  }
}

}  // namespace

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
  const auto reply = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
  // Writing a nested "error" back out recurses, as reading a result into maps does.
  if (!reply.is_object() || !nestedWithin(reply, kReplyDepthLimit)) throw FormatFailure(kBadReply);
  if (const auto error = reply.find("error"); error != reply.end() && !error->is_null()) {
    throw StateFailure(
        QString::fromStdString(error->is_string() ? error->get<std::string>() : error->dump()));
  }
  return reply.value("result", nlohmann::json());
}

QVariant variantOf(const nlohmann::json& value) {
  return boundedVariantOf(value, 1);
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
