// `DesktopTunnel`: the tunnel bridge over the local engine program. It starts the engine with
// administrator rights, forwards each operation as one control call on loopback, and turns the
// engine's state into status maps: around its own operations, and from a 1-second poll that
// emits only when the state changes. A call goes out only when the socket listening on the port
// is the started engine's own, so the token never reaches another program. When the engine
// process has gone (crash, kill, out of memory) the tunnel says "disconnected" with a message,
// and the next connect starts a new engine.
#pragma once

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "bridges/desktop_tunnel/engine_launcher.h"
#include "bridges/desktop_tunnel/launcher_process.h"
#include "bridges/http/http_client.h"
#include "bridges/tunnel_bridge.h"

namespace tervane::app {

struct DesktopTunnelOptions {
  // Empty: the engine program beside the running app's executable.
  QString executable;
  // None: the platform's strategy.
  std::shared_ptr<EngineLauncher> launcher;
  // Empty: the system's temporary folder.
  QString temporaryRoot;
  std::chrono::milliseconds launchDeadline = std::chrono::seconds(120);
  std::chrono::milliseconds pollInterval = std::chrono::seconds(1);
};

class PendingLaunch;
class BootstrapFile;

class DesktopTunnel : public TunnelBridge {
  Q_OBJECT

 public:
  explicit DesktopTunnel(DesktopTunnelOptions options = {});
  ~DesktopTunnel() override;

  QCoro::Task<QVariantMap> status() override;
  QCoro::Task<void> connect(QString profile) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<std::optional<QString>> traffic() override;
  QCoro::Task<std::optional<QString>> observation() override;
  QCoro::Task<int> httpPort() override;
  QCoro::Task<void> clearSavedConfiguration() override;

  const QString& executable() const noexcept { return executable_; }
  // The control port and token of the running engine; both none while it is not running.
  const std::optional<quint16>& port() const noexcept { return port_; }
  const std::optional<QString>& token() const noexcept { return token_; }
  // The running engine's process id; none while none runs (and during a launch until the
  // launcher tells it).
  const std::optional<qint64>& enginePid() const noexcept { return enginePid_; }

 private:
  static constexpr std::chrono::milliseconds kCallLimit = std::chrono::seconds(35);

  // The engine answers calls: it was started and its launch has finished (the port is known
  // before the engine listens on it).
  bool running() const { return port_.has_value() && enginePid_.has_value() && !launching_; }
  void emitStatus(QVariantMap map) { events().publish(TunnelEvent::ofStatus(std::move(map))); }
  void startPolling();
  QCoro::Task<void> runLaunch(std::shared_ptr<PendingLaunch> pending);
  QCoro::Task<std::optional<QString>> textCall(QString method);
  // Fails unless the engine's own socket listens on the port: during a launch as a refused
  // connection would (the engine may still be starting), afterwards as an engine failure.
  void checkListener();
  bool engineGone() const;
  // Forgets the engine that has gone and says so on `events`.
  void engineStopped();

  QCoro::Task<void> _ensureHelper();
  QCoro::Task<void> _launch();
  QCoro::Task<nlohmann::json> _call(QString method, std::optional<QString> profile = std::nullopt,
                                    std::chrono::milliseconds timeout = kCallLimit);
  QCoro::Task<void> _poll();
  // The engine's own status after a failed call: the map, or the failure of reading it.
  struct StatusReadBack {
    std::optional<QVariantMap> map;
    std::exception_ptr failure;
  };
  QCoro::Task<StatusReadBack> _readStatusBack();

  DesktopTunnelOptions options_;
  QString executable_;
  std::unique_ptr<HttpClient> rpcClient_;
  std::optional<QString> token_;
  std::optional<quint16> port_;
  std::optional<qint64> enginePid_;
  // Counts engines found gone, so that an operation can tell that its engine went meanwhile.
  quint64 enginesLost_ = 0;
  // The bootstrap of the launch in progress; removed with this object, even while the launch
  // still waits for the administrator's consent.
  std::unique_ptr<BootstrapFile> bootstrap_;
  std::shared_ptr<PendingLaunch> launching_;
  std::unique_ptr<QTimer> pollTimer_;
  bool polling_ = false;
  std::optional<QString> lastState_;
  QVariant lastChecks_;
  // The launcher of the last launch (on Linux the engine itself); never killed by us.
  QPointer<LauncherProcess> launcherProcess_;
};

// The app's tunnel bridge on the desktop.
std::unique_ptr<DesktopTunnel> desktopTunnel();

}  // namespace tervane::app
