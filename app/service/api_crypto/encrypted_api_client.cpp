#include "service/api_crypto/encrypted_api_client.h"

#include <QDateTime>

#include "core/failures.h"
#include "service/api_identity/api_identity.h"

namespace tervane::app {

namespace {

// Serves a body that is already in memory.
class BufferedBody : public HttpBody {
 public:
  explicit BufferedBody(QByteArray bytes) : bytes_(std::move(bytes)) {}

  // Hands out all bytes in the first call and the end of the body after that. An empty body ends
  // at once, without an empty chunk.
  QCoro::Task<std::optional<QByteArray>> read() override {
    if (given_) co_return std::nullopt;
    given_ = true;
    if (bytes_.isEmpty()) co_return std::nullopt;
    co_return std::move(bytes_);
  }
  void abort() override { given_ = true; }

 private:
  QByteArray bytes_;
  bool given_ = false;
};

std::optional<QString> headerValue(const QList<HttpHeader>& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
  }
  return std::nullopt;
}

// Removes every spelling of the name first, so a caller's "Content-Type" does not stay beside the
// new "content-type".
void setHeader(QList<HttpHeader>& headers, const QByteArray& name, QByteArray value) {
  headers.removeIf([&](const HttpHeader& header) {
    return header.first.compare(name, Qt::CaseInsensitive) == 0;
  });
  headers.append({name, std::move(value)});
}

}  // namespace

QCoro::Task<QByteArray> readApiAnswer(HttpResponse response) {
  auto reading = response.readAllAtMost(kApiAnswerLimit);
  std::optional<QByteArray> body = co_await std::move(reading);
  if (!body) throw FormatFailure(QStringLiteral("服务返回的数据超过 4 MiB"));
  co_return std::move(*body);
}

EncryptedApiClient::EncryptedApiClient(std::shared_ptr<HttpClient> endpointClient, QString apiHost,
                                       std::shared_ptr<const ApiCipher> cipher, Clock now)
    : inner_(std::move(endpointClient)),
      apiHost_(std::move(apiHost)),
      cipher_(std::move(cipher)),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentSecsSinceEpoch(); })) {}

QCoro::Task<HttpResponse> EncryptedApiClient::send(HttpRequest request) {
  auto inner = inner_;
  auto cipher = cipher_;
  if (request.url.host().compare(apiHost_, Qt::CaseInsensitive) != 0) {
    auto passing = inner->send(std::move(request));
    co_return co_await std::move(passing);
  }

  const QString key = cipher->newKey();
  const QString timestamp = QString::number(now_());
  const QString deviceId = deviceIdFromAgent(headerValue(request.headers, "x-user-agent"));

  HttpRequest sealed = request;
  setHeader(sealed.headers, "X-Client-Key", cipher->encryptKey(key).toUtf8());
  setHeader(sealed.headers, "X-Client-Sign", ApiCipher::sign(deviceId, timestamp, key).toUtf8());
  setHeader(sealed.headers, "X-Timestamp", timestamp.toUtf8());
  if (!request.body.isEmpty()) {
    setHeader(sealed.headers, "content-type", "text/plain; charset=utf-8");
    sealed.body = cipher->encryptBody(request.body, key).toUtf8();
  }

  auto sending = inner->send(std::move(sealed));
  HttpResponse response = co_await std::move(sending);
  if (response.header("x-server-sign") != "1") co_return response;

  auto reading = readApiAnswer(response);
  const QByteArray text = co_await std::move(reading);
  QByteArray plain = cipher->decryptBody(text, key);
  QList<HttpHeader> headers = response.headers();
  setHeader(headers, "content-type", "application/json; charset=utf-8");
  setHeader(headers, "content-length", QByteArray::number(plain.size()));
  co_return HttpResponse(response.status(), std::move(headers), response.url(),
                         std::make_shared<BufferedBody>(std::move(plain)));
}

}  // namespace tervane::app
