// Reading the endpoint records over DNS-over-HTTPS: one resolver at a time, or all of them at
// once with the first useful answer winning.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "bridges/http/http_client.h"

namespace tervane::app {

inline constexpr std::chrono::milliseconds kResolverTimeLimit{6000};

// The TXT answers of one resolver, in message order. Fails unless the resolver answered 200 with
// at least one text that starts like an endpoint record ("DoH <status>", "no record", the DNS
// parser's messages, or the transport's own failure).
QCoro::Task<QStringList> lookupResolver(std::shared_ptr<HttpClient> client, QUrl resolver,
                                        QString queryText,
                                        std::chrono::milliseconds timeLimit = kResolverTimeLimit);

// Whether one resolver's answers hold something the caller can use.
using AnswerCheck = std::function<bool(const QStringList&)>;

// Starts every resolver at once, in list order; the first success whose answers pass `usable`
// supplies them and later outcomes are ignored (their requests run on to their own end). Answers
// that do not pass count as that resolver's failure, so the race waits for the others, each up to
// its time limit. None when no resolver gave usable answers.
QCoro::Task<std::optional<QStringList>> firstAnswer(
    std::shared_ptr<HttpClient> client, QList<QUrl> resolvers, QString queryText,
    AnswerCheck usable, std::chrono::milliseconds timeLimit = kResolverTimeLimit);

}  // namespace tervane::app
