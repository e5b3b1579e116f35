#include "service/endpoints/doh_lookup.h"

#include <QUrlQuery>

#include "core/async/wakeup.h"
#include "core/failures.h"
#include "service/endpoints/dns_txt.h"

namespace tervane::app {

namespace {

// A DNS message never exceeds this; a resolver that sends more is not answering DNS.
constexpr qsizetype kLargestDnsMessage = 65535;

const QString kRecordPrefix = QStringLiteral("tv1.");

QCoro::Task<QByteArray> readMessage(HttpResponse response) {
  QByteArray message;
  while (true) {
    auto next = response.read();
    auto piece = co_await std::move(next);
    if (!piece) break;
    message += *piece;
    // Checked after every piece, so an endless body is cut off as soon as it passes the limit.
    if (message.size() > kLargestDnsMessage) {
      response.abort();
      throw FormatFailure(QStringLiteral("DNS 响应错误"));
    }
  }
  co_return message;
}

struct Race {
  AnswerCheck usable;
  Wakeup settled;
  qsizetype running = 0;
  std::optional<QStringList> winner;
};

QCoro::Task<void> runInRace(std::shared_ptr<Race> race, std::shared_ptr<HttpClient> client,
                            QUrl resolver, QString queryText, std::chrono::milliseconds timeLimit) {
  try {
    auto lookup =
        lookupResolver(std::move(client), std::move(resolver), std::move(queryText), timeLimit);
    QStringList answers = co_await std::move(lookup);
    if (!race->winner && race->usable(answers)) race->winner = std::move(answers);
  } catch (const std::exception&) {
    // A failed resolver simply leaves the race to the others.
  }
  --race->running;
  race->settled.wake();
}

}  // namespace

QCoro::Task<QStringList> lookupResolver(std::shared_ptr<HttpClient> client, QUrl resolver,
                                        QString queryText, std::chrono::milliseconds timeLimit) {
  HttpRequest request;
  request.method = "GET";
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("dns"), queryText);
  request.url = resolver;
  // Replaces any query the resolver's URL already had.
  request.url.setQuery(query);
  request.headers = {{"accept", "application/dns-message"}};
  request.deadline = timeLimit;

  auto sending = client->send(std::move(request));
  HttpResponse response = co_await std::move(sending);
  if (response.status() != 200) {
    response.abort();
    throw NetworkFailure(QStringLiteral("DoH %1").arg(response.status()));
  }
  auto reading = readMessage(response);
  const QByteArray message = co_await std::move(reading);
  QStringList answers = parseTxtAnswers(message);
  // One matching text is enough, and all texts are returned, foreign ones included; the caller has
  // to sort those out when decoding.
  const bool hasRecord = std::any_of(answers.cbegin(), answers.cend(), [](const QString& text) {
    return text.startsWith(kRecordPrefix);
  });
  if (!hasRecord) throw FormatFailure(QStringLiteral("no record"));
  co_return answers;
}

QCoro::Task<std::optional<QStringList>> firstAnswer(std::shared_ptr<HttpClient> client,
                                                    QList<QUrl> resolvers, QString queryText,
                                                    AnswerCheck usable,
                                                    std::chrono::milliseconds timeLimit) {
  auto race = std::make_shared<Race>();
  race->usable = std::move(usable);
  race->running = resolvers.size();
  for (const QUrl& resolver : resolvers) runInRace(race, client, resolver, queryText, timeLimit);
  while (!race->winner && race->running > 0) co_await race->settled.wait();
  co_return race->winner;
}

}  // namespace tervane::app
