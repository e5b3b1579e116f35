// A tunnel in memory for the controller's tests: it records every call, answers `status()` with
// its current map (or scripted maps first), moves to "connected" on connect and "disconnected" on
// disconnect, and can hold a call until the test releases it.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "bridges/tunnel_bridge.h"
#include "core/async/wakeup.h"
#include "core/failures.h"

namespace tervane::app::testing {

inline QVariantMap statusOf(const QString& state) {
  QVariantMap status;
  status.insert(QStringLiteral("state"), state);
  return status;
}

class MemoryTunnelBridge : public TunnelBridge {
 public:
  QStringList calls;     // "status", "connect", "disconnect", "traffic", "observation", …
  QStringList profiles;  // every profile given to connect
  QVariantMap current = statusOf(QStringLiteral("disconnected"));
  std::deque<QVariantMap> scriptedStatus;  // answered before `current`, one each
  std::optional<QString> connectFailure;
  // Maps pushed during a disconnect that then fails with `disconnectFailure`.
  QList<QVariantMap> pushedOnDisconnect;
  std::optional<QString> disconnectFailure;
  // The map `current` becomes on connect; default: connected, started now.
  std::function<QVariantMap()> onConnect = [] {
    QVariantMap status = statusOf(QStringLiteral("connected"));
    status.insert(QStringLiteral("startedAt"), QDateTime::currentMSecsSinceEpoch());
    return status;
  };
  std::optional<QString> trafficReport;
  std::optional<QString> observationReport;
  // While set, traffic reads wait for its wake before answering.
  Wakeup* trafficHold = nullptr;
  int proxyPort = 0;

  QCoro::Task<QVariantMap> status() override {
    calls << QStringLiteral("status");
    if (!scriptedStatus.empty()) {
      QVariantMap next = scriptedStatus.front();
      scriptedStatus.pop_front();
      co_return next;
    }
    // A copy: GCC 12 moves from a member named in `co_return`.
    QVariantMap answer = current;
    co_return answer;
  }
  QCoro::Task<void> connect(QString profile) override {
    calls << QStringLiteral("connect");
    profiles << profile;
    if (connectFailure) throw StateFailure(*connectFailure);
    current = onConnect();
    co_return;
  }
  QCoro::Task<void> disconnect() override {
    calls << QStringLiteral("disconnect");
    current = statusOf(QStringLiteral("disconnected"));
    for (const QVariantMap& map : pushedOnDisconnect) push(map);
    if (disconnectFailure) throw StateFailure(*disconnectFailure);
    co_return;
  }
  QCoro::Task<std::optional<QString>> traffic() override {
    calls << QStringLiteral("traffic");
    if (trafficHold) co_await trafficHold->wait();
    std::optional<QString> report = trafficReport;
    co_return report;
  }
  QCoro::Task<std::optional<QString>> observation() override {
    calls << QStringLiteral("observation");
    std::optional<QString> report = observationReport;
    co_return report;
  }
  QCoro::Task<int> httpPort() override {
    calls << QStringLiteral("httpPort");
    co_return proxyPort;
  }
  QCoro::Task<void> clearSavedConfiguration() override {
    calls << QStringLiteral("clearSavedConfiguration");
    co_return;
  }

  void push(const QVariantMap& status) { events().publish(TunnelEvent::ofStatus(status)); }
};

}  // namespace tervane::app::testing
