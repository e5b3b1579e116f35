// A named method channel between the runner and the app, both in this process: each side installs
// one handler for the calls that arrive at it, and calls the other side with a method name and one
// argument. Every reply arrives later, from the event loop: a success value, an error (code and
// message) or "not implemented" (no handler, or the handler does not know the method).
//
// Neither the handler nor the caller's continuation ever runs inside the other side's code: the
// call is delivered from the event loop and the reply wakes the caller through a posted `Wakeup`,
// so either side may destroy its window, bridge or this channel from what it does next.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "core/failures.h"

namespace tervane::app {

// The channel between the runner's notification-area icon and the app.
inline const QString kTrayChannelName = QStringLiteral("net.zandrivo.tervane/macos_tray");

struct MethodCall {
  QString method;
  QVariant argument;
};

struct MethodReply {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::notImplemented;
  QVariant value;   // success
  QString code;     // error
  QString message;  // error, and the optional explanation of "not implemented"

  static MethodReply success(QVariant value);
  static MethodReply error(QString code, QString message);
  static MethodReply notImplemented(QString message = {});
  bool isSuccess() const { return kind == Kind::success; }
};

// A handler throws this for an error reply; any other failure but the one below becomes an error
// reply with the code "error" and the failure's message.
class MethodCallFailure : public Failure {
 public:
  MethodCallFailure(QString code, QString message);
  const QString& code() const noexcept { return code_; }

 private:
  QString code_;
};

// A handler throws this for a method it does not implement.
class MissingMethodFailure : public Failure {
 public:
  using Failure::Failure;
};

enum class ChannelSide { app, runner };

class MethodChannel {
 public:
  // Answers one call with its value, or fails as described above.
  using Handler = std::function<QCoro::Task<QVariant>(MethodCall call)>;

  explicit MethodChannel(QString name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  // The channel of this name that someone in the process still holds, or a new one.
  static std::shared_ptr<MethodChannel> named(const QString& name);

  const QString& name() const noexcept { return name_; }

  // Installs the handler of calls arriving at `side`, replacing any; an empty one removes it.
  void setHandler(ChannelSide side, Handler handler);
  bool hasHandler(ChannelSide side) const;

  // Calls `method` on the side opposite `from`; never fails. The handler is looked up when the
  // call is delivered, so a handler removed in between (or a channel gone) answers "not
  // implemented".
  QCoro::Task<MethodReply> call(ChannelSide from, QString method, QVariant argument = {});

  // The two sides' handlers, shared with deliveries under way.
  struct Handlers;

 private:
  QString name_;
  std::shared_ptr<Handlers> handlers_;
};

}  // namespace tervane::app
