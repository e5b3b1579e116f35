/*
 * Carries a call from one side of a named channel to the handler of the other side and brings the
 * outcome back as a `MethodReply`. `call` starts a detached `deliver` and then waits on a
 * `PendingReply` that both coroutines own. `deliver` yields to the event loop, runs the handler
 * and turns its value or exception into the reply. A delivery holds the handler pair only weakly,
 * so it neither keeps a channel alive nor needs it to exist.
 */
#include "bridges/tray_channel/method_channel.h"

#include <QHash>
#include <chrono>
#include <utility>

#include "core/async/wakeup.h"

namespace tervane::app {

MethodReply MethodReply::success(QVariant value) {
  return {Kind::success, std::move(value), {}, {}};
}

MethodReply MethodReply::error(QString code, QString message) {
  return {Kind::error, {}, std::move(code), std::move(message)};
}

MethodReply MethodReply::notImplemented(QString message) {
  return {Kind::notImplemented, {}, {}, std::move(message)};
}

MethodCallFailure::MethodCallFailure(QString code, QString message)
    : Failure(std::move(message)), code_(std::move(code)) {}

struct MethodChannel::Handlers {
  Handler app;
  Handler runner;

  Handler& of(ChannelSide side) { return side == ChannelSide::app ? app : runner; }
};

namespace {

struct PendingReply {
  MethodReply reply;
  bool done = false;
  Wakeup arrived;
};

ChannelSide opposite(ChannelSide side) {
  return side == ChannelSide::app ? ChannelSide::runner : ChannelSide::app;
}

// Rethrows the stored exception so that the catch clauses can sort it by type; whatever is neither
// of the two channel failures still ends as a reply.
MethodReply replyOfFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MissingMethodFailure& missing) {
    return MethodReply::notImplemented(missing.message());
  } catch (const MethodCallFailure& error) {
    return MethodReply::error(error.code(), error.message());
  } catch (...) {
    return MethodReply::error(QStringLiteral("error"), messageOf(failure));
  }
}

// Runs from the event loop, never inside the caller; `pending` is all it shares with the caller.
QCoro::Task<void> deliver(std::weak_ptr<MethodChannel::Handlers> weakHandlers, ChannelSide to,
                          MethodCall call, std::shared_ptr<PendingReply> pending) {
  auto hop = sleepFor(std::chrono::milliseconds(0));
  co_await std::move(hop);

  MethodChannel::Handler handler;
  // The copy keeps the function alive through the await below even if `setHandler` replaces it
  // meanwhile. The lock itself ends with this statement.
  if (const auto handlers = weakHandlers.lock()) handler = handlers->of(to);
  MethodReply reply;
  if (!handler) {
    reply = MethodReply::notImplemented();
  } else {
    std::exception_ptr failure;
    try {
      auto handling = handler(std::move(call));
      QVariant value = co_await std::move(handling);
      reply = MethodReply::success(std::move(value));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) reply = replyOfFailure(failure);
  }
  // The reply and the flag must be in place before the wake: the caller tests `done` on resuming
  // and then reads the reply at once.
  pending->reply = std::move(reply);
  pending->done = true;
  pending->arrived.wake();
}

// Channels by name; only the event loop's thread uses it.
QHash<QString, std::weak_ptr<MethodChannel>>& registry() {
  static QHash<QString, std::weak_ptr<MethodChannel>> channels;
  return channels;
}

}  // namespace

// `Handlers` is complete here, so its shared pointer can be made in this file only.
MethodChannel::MethodChannel(QString name)
    : name_(std::move(name)), handlers_(std::make_shared<Handlers>()) {}

MethodChannel::~MethodChannel() = default;

std::shared_ptr<MethodChannel> MethodChannel::named(const QString& name) {
  auto& channels = registry();
  // An unknown name yields an empty weak pointer, which locks to null just as an expired one does,
  // so both cases go on to make a channel and overwrite the entry.
  if (auto existing = channels.value(name).lock()) return existing;
  auto channel = std::make_shared<MethodChannel>(name);
  channels.insert(name, channel);
  return channel;
}

void MethodChannel::setHandler(ChannelSide side, Handler handler) {
  handlers_->of(side) = std::move(handler);
}

bool MethodChannel::hasHandler(ChannelSide side) const {
  return static_cast<bool>(handlers_->of(side));
}

QCoro::Task<MethodReply> MethodChannel::call(ChannelSide from, QString method, QVariant argument) {
  auto pending = std::make_shared<PendingReply>();
  // A QCoro task starts at once and runs on after its task object is dropped, so this line
  // detaches the delivery.
  deliver(handlers_, opposite(from), MethodCall{std::move(method), std::move(argument)}, pending);
  // Nothing of this channel is touched from here on: it may be gone when the reply arrives.
  while (!pending->done) co_await pending->arrived.wait();
  MethodReply reply = pending->reply;
  co_return reply;
}

}  // namespace tervane::app
