/*
 * Downloads a subscription from a link the user gives and keeps its text together with the parsed
 * nodes. `fetchLinkSubscription` checks the address, sends the request, reads the body under a
 * size limit and decodes it strictly before building the object. The constructor parses the text,
 * and `fromJson` goes through it too, so a fetched and a restored subscription meet the same
 * conditions.
 */
#include "sources/link_subscription/link_subscription.h"

#include <QStringDecoder>
#include <QUrl>
#include <optional>

#include "bridges/http/http_client.h"
#include "core/domain/local_time.h"
#include "core/failures.h"
#include "sources/clash/clash_parser.h"

namespace tervane::app {

namespace {

// The address as a URL the download may use, or none.
std::optional<QUrl> subscriptionUrl(const QString& address) {
  // Strict mode rejects malformed addresses instead of repairing them; surrounding spaces are
  // removed first.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
  // An '@' in the authority is a user-information part even when it is empty.
  if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@')) {
    return std::nullopt;
  }
  if (url.hasFragment()) return std::nullopt;
  return url;
}

// A missing key and a value that is not a string fail alike, with the key named in the message.
QString textOf(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || !found->is_string()) {
    throw FormatFailure(QStringLiteral("链接订阅记录无效：%1").arg(QLatin1String(key)));
  }
  return QString::fromStdString(found->get<std::string>());
}

// Reads the body to its end, at most `limit` bytes; the stream is aborted on every way out
// that does not reach its end.
QCoro::Task<QByteArray> readLimited(HttpResponse response, qint64 limit) {
  QByteArray body;
  try {
    while (true) {
      auto next = response.read();
      auto piece = co_await std::move(next);
      if (!piece) co_return body;
      body.append(*piece);
      // The size is tested after each piece is added, so the buffer can pass the limit by at most
      // that piece. A body of exactly `limit` bytes is accepted.
      if (body.size() > limit) throw FormatFailure(QStringLiteral("订阅文件过大"));
    }
  } catch (...) {
    response.abort();
    throw;
  }
}

}  // namespace

LinkSubscription::LinkSubscription(QDateTime fetched, QString text, QString url)
    : url_(std::move(url)), text_(std::move(text)), fetched_(std::move(fetched)) {
  // The parameter has been moved from by now, so the member is what gets parsed. A text without
  // usable nodes throws, so a newly constructed subscription has at least one.
  nodes_ = parseClash(text_).nodes;
  if (nodes_.isEmpty()) throw FormatFailure(QStringLiteral("订阅中没有支持的线路"));
}

// The nodes are not saved, because `fromJson` gets them again by parsing the text.
nlohmann::ordered_json LinkSubscription::toJson() const {
  return {{"url", url_.toStdString()},
          {"text", text_.toStdString()},
          {"fetched", localIsoText(fetched_).toStdString()}};
}

LinkSubscription LinkSubscription::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatFailure(QStringLiteral("链接订阅记录无效"));
  auto url = textOf(json, "url");
  auto text = textOf(json, "text");
  const auto fetched = parseIsoTime(textOf(json, "fetched"));
  if (!fetched) throw FormatFailure(QStringLiteral("链接订阅记录无效：fetched"));
  return LinkSubscription(*fetched, std::move(text), std::move(url));
}

// The client and the address are taken by value, which keeps them alive in the coroutine while it
// is suspended.
QCoro::Task<LinkSubscription> fetchLinkSubscription(std::shared_ptr<HttpClient> client,
                                                    QString address,
                                                    std::chrono::milliseconds bound) {
  const auto url = subscriptionUrl(address);
  if (!url) throw FormatFailure(QStringLiteral("请输入有效的 HTTPS 订阅链接"));

  HttpRequest request;
  request.method = "GET";
  request.url = *url;
  // A redirect is not followed, so its status, such as 302, ends in the failure below.
  request.followRedirects = false;
  request.deadline = bound;
  auto sending = client->send(std::move(request));
  auto response = co_await std::move(sending);
  if (response.status() != 200) {
    response.abort();
    throw StateFailure(
        QStringLiteral("订阅获取失败（HTTP %1），请检查链接").arg(response.status()));
  }
  // The response is moved into the reader, which from here on is responsible for aborting it.
  auto reading = readLimited(std::move(response), kLinkSubscriptionMaxBytes);
  const QByteArray body = co_await std::move(reading);

  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(body);
  // Invalid bytes are an error here; otherwise they would enter the node names and passwords as
  // replacement characters.
  if (decoder.hasError()) throw FormatFailure(QStringLiteral("订阅内容不是有效的 UTF-8 文本"));
  co_return LinkSubscription(QDateTime::currentDateTime(), std::move(text),
                             url->toString(QUrl::FullyEncoded));
}

}  // namespace tervane::app
