// The app's one interface to the tunnel. Every operation but `events` completes later; failures
// arrive as the app's typed failures, carrying the text shown to the user.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <optional>

namespace tervane::app {

// One item of the event stream: a status map or a failure.
struct TunnelEvent {
  QVariantMap status;
  std::exception_ptr failure;

  static TunnelEvent ofStatus(QVariantMap map) { return {std::move(map), nullptr}; }
  static TunnelEvent ofFailure(std::exception_ptr error) { return {{}, std::move(error)}; }
  bool isFailure() const noexcept { return failure != nullptr; }
};

// The broadcast stream: listeners attached to `emitted` get what is published after they
// attached, in publication order (delivery is direct, on the publishing thread).
class TunnelEvents : public QObject {
  Q_OBJECT

 public:
  void publish(const TunnelEvent& event) { emit emitted(event); }

 signals:
  void emitted(const tervane::app::TunnelEvent& event);
};

class TunnelBridge : public QObject {
  Q_OBJECT

 public:
  ~TunnelBridge() override = default;

  virtual QCoro::Task<QVariantMap> status() = 0;
  // `profile` is the connection profile's JSON text.
  virtual QCoro::Task<void> connect(QString profile) = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  // The traffic and observation JSON texts; none while no engine runs.
  virtual QCoro::Task<std::optional<QString>> traffic() = 0;
  virtual QCoro::Task<std::optional<QString>> observation() = 0;
  // The engine's local HTTP proxy port; 0 while none runs.
  virtual QCoro::Task<int> httpPort() = 0;
  virtual QCoro::Task<void> clearSavedConfiguration() = 0;
  TunnelEvents& events() noexcept { return events_; }

 private:
  TunnelEvents events_;
};

}  // namespace tervane::app

Q_DECLARE_METATYPE(tervane::app::TunnelEvent)
