/*
 * Drives the engine through HTTP calls on loopback. connect() first makes sure that an engine
 * runs: the first caller starts a launch, later callers wait for the same PendingLaunch, and the
 * launch ends once a status probe gets a fitting answer. From then on running() holds, the other
 * operations go through _call() with the stored port and token, and a timer polls the state.
 * Coroutines may outlive the tunnel, so they hold a QPointer to it and check that before they
 * touch members after a wait.
 */
#include "bridges/desktop_tunnel/desktop_tunnel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include "bridges/desktop_tunnel/bootstrap_file.h"
#include "bridges/desktop_tunnel/engine_rpc.h"
#include "bridges/http/network_http_client.h"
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

QCoro::Task<void> DesktopTunnel::connect(QString profile) {
  // Waiting calls end with a failure when this object goes away; nothing is emitted then.
  QPointer<DesktopTunnel> self(this);
  emitStatus(localStatusMap(kConnecting, true));
  std::exception_ptr failure;
  try {
    co_await _ensureHelper();
    if (!self) throw StateFailure(QStringLiteral("加速引擎未启动"));
    auto call = _call(QStringLiteral("connect"), std::move(profile));
    const nlohmann::json result = co_await std::move(call);
    if (self) emitStatus(statusMapOf(result));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!self) std::rethrow_exception(failure);

  // After a failure the listeners still hold "connecting", so a real state must follow. Without an
  // engine that is "disconnected"; a running engine is asked for its own state. If that question
  // fails too, its failure goes out as an event, while the caller still gets the original one.
  if (!running()) {
    emitStatus(localStatusMap(kDisconnected, false));
  } else {
    std::optional<QVariantMap> map;
    std::exception_ptr statusFailure;
    try {
      map = co_await status();
    } catch (...) {
      statusFailure = std::current_exception();
    }
    if (self && map) emitStatus(*map);
    if (self && statusFailure) events().publish(TunnelEvent::ofFailure(statusFailure));
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> DesktopTunnel::disconnect() {
  if (!running()) co_return;
  QPointer<DesktopTunnel> self(this);
  emitStatus(localStatusMap(kDisconnecting, true));
  auto call = _call(QStringLiteral("disconnect"));
  const nlohmann::json result = co_await std::move(call);
  if (self) emitStatus(statusMapOf(result));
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
  const auto bootstrap = BootstrapFile::create(
      options_.temporaryRoot, bootstrapJson(token, port, QCoreApplication::applicationPid()));
  // From here the bootstrap's destructor removes the file and its directory on every way out.

  QPointer<DesktopTunnel> self(this);
  // A copy of its own, since the loop below uses the launcher after waits during which this object
  // may be destroyed.
  const auto launcher = options_.launcher;
  if (launcherProcess_) launcherProcess_->release();
  launcherProcess_ = new LauncherProcess(launcher->command(executable_, bootstrap->path()));
  QPointer<LauncherProcess> process = launcherProcess_;
  // _call() needs both for the probes. running() stays false meanwhile, because launching_ is
  // still set.
  port_ = port;
  token_ = token;

  std::exception_ptr failure;
  try {
    // Checked once per round, so a launch can overrun by one probe and one pause. With the default
    // 120 seconds and probes that all time out, a round takes 1.15 seconds, which makes about 104
    // rounds.
    const QDeadlineTimer deadline(options_.launchDeadline);
    while (true) {
      if (deadline.hasExpired()) {
        // A state failure, so that the user sees this text rather than a generic time-out.
        throw StateFailure(QStringLiteral("等待系统管理员授权超时，请重试"));
      }
      // No exit code yet counts as 0, and a launcher that ended with 0 is no failure either: it
      // may have handed over to the engine, so probing goes on.
      if (process && process->exitCode().value_or(0) != 0) {
        const int code = *process->exitCode();
        const QString errorText = process->errorText();
        if (launcher->cancelled(code, errorText)) {
          throw StateFailure(QStringLiteral("已取消系统管理员授权"));
        }
        throw StateFailure(
            QStringLiteral("加速引擎启动失败（%1）：%2").arg(code).arg(firstLine(errorText)));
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
      if (!self) throw StateFailure(QStringLiteral("加速引擎未启动"));
      if (!retry) break;
      co_await sleepFor(kProbeRetry);
      if (!self) throw StateFailure(QStringLiteral("加速引擎未启动"));
    }
  } catch (...) {
    failure = std::current_exception();
  }

  // Forgetting port and token makes running() false, so the next connect() launches afresh.
  if (failure) {
    if (self) {
      port_.reset();
      token_.reset();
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
  if (!port_ || !token_) throw StateFailure(QStringLiteral("加速引擎未启动"));
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(*port_));
  request.headers = {{"authorization", "Bearer " + token_->toLatin1()},
                     {"content-type", "application/json; charset=utf-8"}};
  request.body = rpcRequestBody(method, profile);
  // A redirect is passed to rpcResult() as an ordinary status instead of being followed with the
  // token.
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
  // A status call can take up to 35 seconds while the timer fires every second; ticks that come
  // meanwhile are dropped instead of piling up calls.
  if (polling_ || !running()) co_return;
  QPointer<DesktopTunnel> self(this);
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
    events().publish(TunnelEvent::ofFailure(std::make_exception_ptr(
        StateFailure(QStringLiteral("加速引擎状态读取失败：") + messageOf(failure)))));
    co_return;
  }
  const QString state = map->value(QStringLiteral("state")).toString();
  // Compares with the last successful poll, not with what connect() or disconnect() emitted. A
  // failed poll leaves lastState_ alone, so returning to the same state emits nothing.
  if (state != lastState_) {
    lastState_ = state;
    emitStatus(*map);
  }
}

std::unique_ptr<DesktopTunnel> desktopTunnel() {
  return std::make_unique<DesktopTunnel>();
}

}  // namespace tervane::app
