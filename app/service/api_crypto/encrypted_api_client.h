// The HTTP layer that wraps every API request in the service's envelope: a fresh request key per
// request (RSA-encrypted in "X-Client-Key"), a digest binding device, time and key, the body
// encrypted under the key; answers marked "x-server-sign: 1" are opened with the same key. The
// envelope is built once, then the same bytes go through endpoint failover.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "bridges/http/http_client.h"
#include "service/api_crypto/api_cipher.h"

namespace tervane::app {

// The most an API answer may carry as it arrives. The largest real one, the subscription, holds
// a Clash text of at most a few MiB once sealed; anything beyond is not an answer to keep in
// memory.
inline constexpr qint64 kApiAnswerLimit = 4 * 1024 * 1024;

// An API answer's body read to its end; past kApiAnswerLimit bytes the transfer is dropped and
// the read fails with FormatFailure("服务返回的数据超过 4 MiB").
QCoro::Task<QByteArray> readApiAnswer(HttpResponse response);

class EncryptedApiClient : public HttpClient {
 public:
  using Clock = std::function<qint64()>;  // Unix time in whole seconds

  EncryptedApiClient(std::shared_ptr<HttpClient> endpointClient, QString apiHost,
                     std::shared_ptr<const ApiCipher> cipher, Clock now = {});

  QCoro::Task<HttpResponse> send(HttpRequest request) override;

 private:
  std::shared_ptr<HttpClient> inner_;
  QString apiHost_;
  std::shared_ptr<const ApiCipher> cipher_;
  Clock now_;
};

}  // namespace tervane::app
