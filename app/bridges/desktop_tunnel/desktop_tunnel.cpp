#include "bridges/desktop_tunnel/desktop_tunnel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include "bridges/desktop_tunnel/bootstrap_file.h"
#include "bridges/desktop_tunnel/engine_process.h"
#include "bridges/desktop_tunnel/engine_rpc.h"
#include "bridges/http/network_http_client.h"
#include "core/app_messages.h"
#include "core/async/wakeup.h"
#include "core/failures.h"

namespace tervane::app {

// The launch in progress, shared by every caller that waits for it.
class PendingLaunch {
 public:
  bool done = false;
  std::exception_ptr error;
  Wakeup finished;

  // The outcome is stored before the wake-up, because waiters read `done` and `error` as soon as
  // they resume. A null outcome means success.
  void finish(std::exception_ptr outcome) {
    error = std::move(outcome);
    done = true;
    finished.wake();
  }
};

namespace {

using std::chrono::milliseconds;

// Much shorter than the normal call limit of 35 seconds, so that one silent probe does not use up
// the launch deadline.
constexpr milliseconds kStatusProbeLimit{1000};
constexpr milliseconds kProbeRetry{150};

const QString kConnecting = QStringLiteral("connecting");
const QString kDisconnected = QStringLiteral("disconnected");
const QString kDisconnecting = QStringLiteral("disconnecting");
const QString kFailed = QStringLiteral("failed");
const QString kNotStarted = QStringLiteral("加速引擎未启动");
const QString kNotListening = QStringLiteral("加速引擎尚未就绪");

QString firstLine(const QString& text) {
  return text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
}

}  // namespace

// executable_ is read from options_, not from the moved-from parameter; this works because
// options_ is declared first and so initialized first.
DesktopTunnel::DesktopTunnel(DesktopTunnelOptions options)
    : options_(std::move(options)),
      executable_(options_.executable.isEmpty()
                      ? engineExecutableIn(QCoreApplication::applicationDirPath())
                      : options_.executable),
      rpcClient_(std::make_unique<NetworkHttpClient>(HttpProxyChoice::direct())) {
  if (!options_.launcher) options_.launcher = platformEngineLauncher();
  if (options_.temporaryRoot.isEmpty()) options_.temporaryRoot = QDir::tempPath();
}

DesktopTunnel::~DesktopTunnel() {
  // The engine outlives this object: it notices the app's end by itself and undoes its changes.
  if (launcherProcess_) launcherProcess_->release();
}

// Only a running engine is asked. During a launch or without an engine the map is made locally,
// and in the latter case its flag tells whether the engine program exists on disk.
QCoro::Task<QVariantMap> DesktopTunnel::status() {
  if (launching_) co_return localStatusMap(kConnecting, true);
  if (!running()) co_return localStatusMap(kDisconnected, QFileInfo::exists(executable_));
  auto call = _call(QStringLiteral("status"));
  const nlohmann::json result = co_await std::move(call);
  co_return statusMapOf(result);
}

bool DesktopTunnel::engineGone() const {
  return running() && !engineProcessRunning(*enginePid_);
}

void DesktopTunnel::engineStopped() {
  port_.reset();
  token_.reset();
  enginePid_.reset();
  lastState_.reset();
  lastChecks_.clear();
  ++enginesLost_;
  if (launcherProcess_) launcherProcess_->release();
  launcherProcess_.clear();
  QVariantMap map = localStatusMap(kDisconnected, QFileInfo::exists(executable_));
  map.insert(QStringLiteral("error"), messages::engineStopped);
  emitStatus(std::move(map));
}

void DesktopTunnel::checkListener() {
  const auto owner = enginePid_ ? loopbackListenerOwner(*port_, *enginePid_) : ListenerOwner::other;
  if (owner == ListenerOwner::engine) return;
  if (launching_) throw NetworkFailure(kNotListening, NetworkFailure::Kind::connection);
  if (engineGone()) {
    engineStopped();
    throw StateFailure(messages::engineStopped);
  }
  throw StateFailure(messages::engineNotAnswering);
}

QCoro::Task<void> DesktopTunnel::connect(QString profile) {
  // Waiting calls end with a failure when this object goes away; nothing is emitted then.
  QPointer<DesktopTunnel> self(this);
  const quint64 lost = enginesLost_;
  emitStatus(localStatusMap(kConnecting, true));
  std::exception_ptr failure;
  try {
    co_await _ensureHelper();
    if (!self) throw StateFailure(kNotStarted);
    auto call = _call(QStringLiteral("connect"), std::move(profile));
    const nlohmann::json result = co_await std::move(call);
    if (self) emitStatus(statusMapOf(result));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!self) std::rethrow_exception(failure);
  // The engine that went has already been reported, with its own message.
  if (enginesLost_ != lost) throw StateFailure(messages::engineStopped);

  if (!running()) {
    emitStatus(localStatusMap(kDisconnected, false));
  } else {
    auto reading = _readStatusBack();
    const StatusReadBack back = co_await std::move(reading);
    if (!self) std::rethrow_exception(failure);
    if (enginesLost_ != lost) throw StateFailure(messages::engineStopped);
    if (back.map) emitStatus(*back.map);
    if (back.failure) events().publish(TunnelEvent::ofFailure(back.failure));
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> DesktopTunnel::disconnect() {
  if (!running()) co_return;
  QPointer<DesktopTunnel> self(this);
  const quint64 lost = enginesLost_;
  emitStatus(localStatusMap(kDisconnecting, true));
  std::exception_ptr failure;
  try {
    auto call = _call(QStringLiteral("disconnect"));
    const nlohmann::json result = co_await std::move(call);
    if (self) emitStatus(statusMapOf(result));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (enginesLost_ != lost) throw StateFailure(messages::engineStopped);

  // "disconnecting" must not stay the last word: the engine's own state follows, or "failed"
  // when even that cannot be read, so that the user can act again.
  auto reading = _readStatusBack();
  const StatusReadBack back = co_await std::move(reading);
  if (!self) std::rethrow_exception(failure);
  if (enginesLost_ != lost) throw StateFailure(messages::engineStopped);
  if (back.map) {
    emitStatus(*back.map);
  } else {
    emitStatus(localStatusMap(kFailed, true));
    events().publish(TunnelEvent::ofFailure(back.failure));
  }
  std::rethrow_exception(failure);
}

QCoro::Task<DesktopTunnel::StatusReadBack> DesktopTunnel::_readStatusBack() {
  StatusReadBack back;
  try {
    auto reading = status();
    back.map = co_await std::move(reading);
  } catch (...) {
    back.failure = std::current_exception();
  }
  co_return back;
}

// No engine gives nullopt rather than a failure, so callers can ask at any time; a reply that is
// not a string is a FormatFailure.
QCoro::Task<std::optional<QString>> DesktopTunnel::textCall(QString method) {
  if (!running()) co_return std::nullopt;
  auto call = _call(std::move(method));
  const nlohmann::json result = co_await std::move(call);
  if (!result.is_string()) throw FormatFailure(QStringLiteral("加速引擎的回复格式无效"));
  co_return QString::fromStdString(result.get<std::string>());
}

QCoro::Task<std::optional<QString>> DesktopTunnel::traffic() {
  return textCall(QStringLiteral("traffic"));
}

QCoro::Task<std::optional<QString>> DesktopTunnel::observation() {
  return textCall(QStringLiteral("observation"));
}

QCoro::Task<int> DesktopTunnel::httpPort() {
  if (!running()) co_return 0;
  auto call = _call(QStringLiteral("httpPort"));
  const nlohmann::json result = co_await std::move(call);
  if (!result.is_number_integer()) throw FormatFailure(QStringLiteral("加速引擎的回复格式无效"));
  co_return result.get<int>();
}

QCoro::Task<void> DesktopTunnel::clearSavedConfiguration() {
  if (!running()) co_return;
  auto call = _call(QStringLiteral("clearSavedConfiguration"));
  co_await std::move(call);
}

QCoro::Task<void> DesktopTunnel::_ensureHelper() {
  if (running()) co_return;
  auto pending = launching_;
  if (!pending) {
    // The launch runs on by itself (it may even end before this line returns); every caller
    // waits on the same pending outcome.
    pending = launching_ = std::make_shared<PendingLaunch>();
    runLaunch(pending);
  }
  while (!pending->done) co_await pending->finished.wait();
  if (pending->error) std::rethrow_exception(pending->error);
}

QCoro::Task<void> DesktopTunnel::runLaunch(std::shared_ptr<PendingLaunch> pending) {
  QPointer<DesktopTunnel> self(this);
  std::exception_ptr outcome;
  try {
    co_await _launch();
  } catch (...) {
    outcome = std::current_exception();
  }
  // Cleared before finish(), so that woken callers already find running() true after a successful
  // launch.
  if (self && launching_ == pending) launching_.reset();
  // Runs even when the tunnel is gone; otherwise the waiting callers would never resume.
  pending->finish(outcome);
}

QCoro::Task<void> DesktopTunnel::_launch() {
  if (!QFileInfo::exists(executable_)) {
    throw StateFailure(QStringLiteral("桌面加速引擎缺失，请使用完整安装包"));
  }
  const quint16 port = freeLoopbackPort();
  const QString token = newBootstrapToken();
  bootstrap_ = BootstrapFile::create(
      options_.temporaryRoot, bootstrapJson(token, port, QCoreApplication::applicationPid()));
  // From here the bootstrap is removed on every way out: at the end of the launch, or with this
  // object when it goes first (the app quits during the consent prompt).

  QPointer<DesktopTunnel> self(this);
  const auto launcher = options_.launcher;
  if (launcherProcess_) launcherProcess_->release();
  launcherProcess_ = new LauncherProcess(launcher->command(executable_, bootstrap_->path()));
  QPointer<LauncherProcess> process = launcherProcess_;
  port_ = port;
  token_ = token;
  enginePid_.reset();

  std::exception_ptr failure;
  try {
    const QDeadlineTimer deadline(options_.launchDeadline);
    while (true) {
      if (deadline.hasExpired()) {
        // A state failure, so that the user sees this text rather than a generic time-out.
        throw StateFailure(QStringLiteral("等待系统管理员授权超时，请重试"));
      }
      if (!enginePid_ && process) {
        enginePid_ =
            launcher->enginePid(process->processId(), process->exitCode(), process->output());
      }
      if (process && process->exitCode().value_or(0) != 0) {
        const int code = *process->exitCode();
        const QString errorText = process->errorText();
        if (launcher->cancelled(code, errorText)) {
          throw StateFailure(QStringLiteral("已取消系统管理员授权"));
        }
        throw StateFailure(
            QStringLiteral("加速引擎启动失败（%1）：%2").arg(code).arg(firstLine(errorText)));
      }
      // Ended without a failure (PowerShell once the engine runs), yet no engine runs.
      if (process && process->exitCode() && (!enginePid_ || !engineProcessRunning(*enginePid_))) {
        throw StateFailure(messages::engineStopped);
      }
      bool retry = false;
      try {
        auto probe = _call(QStringLiteral("status"), std::nullopt, kStatusProbeLimit);
        const nlohmann::json answer = co_await std::move(probe);
        if (!speaksOurProtocol(answer)) {
          throw StateFailure(QStringLiteral("桌面引擎版本不匹配，请使用完整开发包"));
        }
      } catch (const NetworkFailure& network) {
        // Not listening yet, or gone again: the engine may still be starting. Any other
        // failure means that something other than our engine answered.
        if (network.kind() != NetworkFailure::Kind::connection) throw;
        retry = true;
      } catch (const TimeoutFailure&) {
        retry = true;
      }
      if (!self) throw StateFailure(kNotStarted);
      if (!retry) break;
      co_await sleepFor(kProbeRetry);
      if (!self) throw StateFailure(kNotStarted);
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (self) bootstrap_.reset();
  if (failure) {
    if (self) {
      port_.reset();
      token_.reset();
      enginePid_.reset();
      // The launcher is left alone, as on the app's exit: on Linux it is the engine, which ends
      // by itself when the app does.
      if (launcherProcess_ == process) launcherProcess_.clear();
    }
    if (process) process->release();
    std::rethrow_exception(failure);
  }
  startPolling();
}

QCoro::Task<nlohmann::json> DesktopTunnel::_call(QString method, std::optional<QString> profile,
                                                 std::chrono::milliseconds timeout) {
  if (!port_ || !token_) throw StateFailure(kNotStarted);
  checkListener();
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(*port_));
  request.headers = {{"authorization", "Bearer " + token_->toLatin1()},
                     {"content-type", "application/json; charset=utf-8"}};
  request.body = rpcRequestBody(method, profile);
  request.followRedirects = false;
  request.deadline = timeout;
  // The deadline covers the body too, so a stalled reply ends in a TimeoutFailure.
  auto sending = rpcClient_->send(std::move(request));
  HttpResponse response = co_await std::move(sending);
  const QByteArray body = co_await response.readAll();
  co_return rpcResult(response.status(), body);
}

void DesktopTunnel::startPolling() {
  // The timer is kept after its first start, so a later launch must not add a second one.
  if (pollTimer_) return;
  pollTimer_ = std::make_unique<QTimer>();
  QObject::connect(pollTimer_.get(), &QTimer::timeout, this, [this] { _poll(); });
  pollTimer_->start(options_.pollInterval);
}

QCoro::Task<void> DesktopTunnel::_poll() {
  // Looked at every tick, even while a long call holds the engine.
  if (engineGone()) {
    engineStopped();
    co_return;
  }
  if (polling_ || !running()) co_return;
  QPointer<DesktopTunnel> self(this);
  const quint64 lost = enginesLost_;
  polling_ = true;
  std::optional<QVariantMap> map;
  std::exception_ptr failure;
  try {
    map = co_await status();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  polling_ = false;
  if (failure) {
    if (enginesLost_ != lost) co_return;  // said already
    events().publish(TunnelEvent::ofFailure(std::make_exception_ptr(
        StateFailure(QStringLiteral("加速引擎状态读取失败：") + messageOf(failure)))));
    co_return;
  }
  // The self-check's findings arrive a moment after "connected": news as much as a new state.
  const QString state = map->value(QStringLiteral("state")).toString();
  const QVariant checks = map->value(QStringLiteral("checks"));
  if (state != lastState_ || checks != lastChecks_) {
    lastState_ = state;
    lastChecks_ = checks;
    emitStatus(*map);
  }
}

std::unique_ptr<DesktopTunnel> desktopTunnel() {
  return std::make_unique<DesktopTunnel>();
}

}  // namespace tervane::app
