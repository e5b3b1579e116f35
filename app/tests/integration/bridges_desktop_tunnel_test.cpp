// The desktop tunnel client against the real engine program (started directly: these tests run
// as root, and only ever send profiles the engine rejects, so no route or DNS setting changes),
// and against a stand-in program for the launch failures a real engine cannot produce.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>

#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "bridges/desktop_tunnel/engine_process.h"
#include "bridges/http/network_http_client.h"
#include "core/async/wakeup.h"
#include "core/failures.h"
#include "support/run_task.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

const QString kEngine = QStringLiteral(TERVANE_ENGINE_PATH);
const QString kFakeEngine = QStringLiteral(TERVANE_FAKE_ENGINE_PATH);
const QString kInvalidProfile = QStringLiteral("not a profile");
const QString kEngineStopped = QStringLiteral("加速引擎已停止运行，请重新连接");

void spinFor(std::chrono::milliseconds duration) {
  runTask(sleepFor(duration));
}

void spinUntil(const std::function<bool()>& done) {
  runTask([](const std::function<bool()>& check) -> QCoro::Task<void> {
    while (!check()) co_await sleepFor(20ms);
  }(done));
}

// Starts the engine directly, or the stand-in program in `fakeMode`; counts launches and notes
// each launch's control port and where a stand-in that keeps running writes its process id.
class TestLauncher : public EngineLauncher {
 public:
  explicit TestLauncher(QString fakeMode = {}) : fakeMode_(std::move(fakeMode)) {}
  LaunchCommand command(const QString& executable, const QString& bootstrapFile) const override {
    ++launches;
    QFile bootstrap(bootstrapFile);
    if (bootstrap.open(QIODevice::ReadOnly)) {
      const auto json = nlohmann::json::parse(bootstrap.readAll().toStdString(), nullptr, false);
      if (json.is_object()) lastPort = json.value("port", quint16{0});
    }
    if (fakeMode_.isEmpty()) return DirectLauncher().command(executable, bootstrapFile);
    const QString pidFile = pidDir.filePath(QString::number(launches));
    return {kFakeEngine,
            {fakeMode_, QStringLiteral("--bootstrap"), bootstrapFile, pidFile, stateFile()}};
  }

  // What the scripted stand-in answers from now on ("fail": HTTP 500). Replaced whole, so that
  // the stand-in never reads a half-written state.
  void setScriptedState(const QByteArray& state) const {
    QSaveFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(state);
    ASSERT_TRUE(file.commit());
  }
  // How many calls the scripted stand-in has answered.
  int scriptedAnswers() const {
    QFile calls(stateFile() + QStringLiteral(".calls"));
    return calls.open(QIODevice::ReadOnly) ? calls.readAll().count('\n') : 0;
  }

  // Ends the stand-ins that kept running and waits until they are gone (reaped by the client's
  // launcher process).
  void stopFakeEngines() {
    if (fakeMode_.isEmpty() || fakeMode_ == "cancel" || fakeMode_ == "fail") return;
    for (int launch = 1; launch <= launches; ++launch) {
      QFile file(pidDir.filePath(QString::number(launch)));
      // A stand-in still starting up writes its id in a moment.
      for (int attempt = 0; attempt < 500 && !file.exists(); ++attempt) spinFor(20ms);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const pid_t pid = file.readAll().toInt();
      if (pid <= 0 || ::kill(pid, SIGTERM) != 0) continue;
      spinUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
    }
  }
  // PowerShell's reading, which the stand-in's "cancel" mode imitates.
  bool cancelled(int code, const QString& text) const override {
    return PowerShellLauncher().cancelled(code, text);
  }
  mutable int launches = 0;
  mutable quint16 lastPort = 0;
  QTemporaryDir pidDir;

 private:
  QString stateFile() const { return pidDir.filePath(QStringLiteral("state")); }

  QString fakeMode_;
};

struct Harness {
  explicit Harness(QString fakeMode = {}, QString executable = kEngine,
                   std::chrono::milliseconds launchDeadline = 120s,
                   std::chrono::milliseconds pollInterval = 100ms)
      : launcher(std::make_shared<TestLauncher>(std::move(fakeMode))) {
    DesktopTunnelOptions options;
    options.executable = std::move(executable);
    options.launcher = launcher;
    options.temporaryRoot = temporaryRoot.path();
    options.pollInterval = pollInterval;
    options.launchDeadline = launchDeadline;
    tunnel = std::make_unique<DesktopTunnel>(options);
    QObject::connect(&tunnel->events(), &TunnelEvents::emitted, [this](const TunnelEvent& event) {
      if (!event.isFailure()) lastStatus = event.status;
      events.append(event.isFailure()
                        ? QStringLiteral("failure: ") + messageOf(event.failure)
                        : event.status.value(QStringLiteral("state")).toString() +
                              (event.status.value(QStringLiteral("available")).toBool()
                                   ? QString()
                                   : QStringLiteral(" (unavailable)")));
    });
  }

  ~Harness() {
    tunnel.reset();
    // A poll still waiting on the tunnel's client ends from the event loop.
    spinFor(10ms);
    launcher->stopFakeEngines();
  }

  // The failure message of a connect, or "<connected>".
  QString connectFailure() {
    try {
      runTask(tunnel->connect(kInvalidProfile));
    } catch (const Failure& failure) {
      return failure.message();
    }
    return QStringLiteral("<connected>");
  }

  bool temporaryRootEmpty() const {
    return QDir(temporaryRoot.path())
        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir temporaryRoot;
  std::shared_ptr<TestLauncher> launcher;
  std::unique_ptr<DesktopTunnel> tunnel;
  QStringList events;
  QVariantMap lastStatus;
};

// A plain program listening on a loopback port, as any local user could start one; it notes
// every connection and the bytes it was sent.
class StandInListener {
 public:
  explicit StandInListener(quint16 port) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead,
                         [this, socket] { received += socket->readAll(); });
      }
    });
    // The port is free once the engine's socket has closed.
    spinUntil([this, port] { return server_.listen(QHostAddress::LocalHost, port); });
  }
  int connections = 0;
  QByteArray received;

 private:
  QTcpServer server_;
};

QCoro::Task<QString> failureOf(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const Failure& failure) {
    co_return failure.message();
  }
  co_return QStringLiteral("<no failure>");
}

TEST(DesktopTunnel, BeforeAnyLaunchNothingTouchesTheEngine) {
  for (const auto& [executable, available] :
       {std::pair{kEngine, true},
        std::pair{QStringLiteral("/nonexistent/tervane-engine"), false}}) {
    Harness h({}, executable);
    const QVariantMap status = runTask(h.tunnel->status());
    EXPECT_EQ(status, (QVariantMap{{"state", "disconnected"}, {"available", available}}));
    EXPECT_EQ(runTask(h.tunnel->traffic()), std::nullopt);
    EXPECT_EQ(runTask(h.tunnel->observation()), std::nullopt);
    EXPECT_EQ(runTask(h.tunnel->httpPort()), 0);
    runTask(h.tunnel->disconnect());
    runTask(h.tunnel->clearSavedConfiguration());
    EXPECT_TRUE(h.events.isEmpty());
    EXPECT_EQ(h.launcher->launches, 0);
  }
}

TEST(DesktopTunnel, MissingEngineFailsBeforeLaunching) {
  Harness h({}, QStringLiteral("/nonexistent/tervane-engine"));
  EXPECT_EQ(h.connectFailure(), QStringLiteral("桌面加速引擎缺失，请使用完整安装包"));
  EXPECT_EQ(h.events, (QStringList{"connecting", "disconnected (unavailable)"}));
  EXPECT_EQ(h.launcher->launches, 0);
}

TEST(DesktopTunnel, RealEngineAnswersEveryOperation) {
  Harness h;
  // The engine's own message comes through unchanged, and the maps arrive in order: ours, then
  // the engine's status read after the failure.
  EXPECT_TRUE(h.connectFailure().startsWith(QStringLiteral("连接配置格式错误")));
  EXPECT_EQ(h.events, (QStringList{"connecting", "disconnected"}));
  ASSERT_TRUE(h.tunnel->port().has_value());
  EXPECT_TRUE(h.temporaryRootEmpty());

  const QVariantMap status = runTask(h.tunnel->status());
  EXPECT_EQ(status.value("state").toString(), QStringLiteral("disconnected"));
  EXPECT_EQ(status.value("available").toBool(), true);
  EXPECT_EQ(status.value("protocolVersion").toInt(), 1);
  EXPECT_EQ(status.value("startedAt").toLongLong(), 0);

  EXPECT_EQ(runTask(h.tunnel->traffic()), QStringLiteral(R"({"up":0,"down":0})"));
  const auto observation = runTask(h.tunnel->observation());
  ASSERT_TRUE(observation.has_value());
  EXPECT_TRUE(nlohmann::json::parse(observation->toStdString()).contains("current"));
  EXPECT_EQ(runTask(h.tunnel->httpPort()), 0);
  runTask(h.tunnel->clearSavedConfiguration());

  h.events.clear();
  runTask(h.tunnel->disconnect());
  EXPECT_EQ(h.events.mid(0, 2), (QStringList{"disconnecting", "disconnected"}));

  // A second connect reuses the running engine.
  h.connectFailure();
  EXPECT_EQ(h.launcher->launches, 1);
}

TEST(DesktopTunnel, ConcurrentConnectsShareOneLaunch) {
  Harness h;
  const auto [first, second, during] =
      runTask([](DesktopTunnel& tunnel) -> QCoro::Task<std::tuple<QString, QString, QVariantMap>> {
        auto a = failureOf(tunnel.connect(kInvalidProfile));
        auto b = failureOf(tunnel.connect(kInvalidProfile));
        QVariantMap whileLaunching = co_await tunnel.status();
        QString firstFailure = co_await std::move(a);
        QString secondFailure = co_await std::move(b);
        co_return {firstFailure, secondFailure, whileLaunching};
      }(*h.tunnel));
  EXPECT_EQ(h.launcher->launches, 1);
  EXPECT_TRUE(first.startsWith(QStringLiteral("连接配置格式错误"))) << first.toStdString();
  EXPECT_EQ(first, second);
  EXPECT_EQ(during, (QVariantMap{{"state", "connecting"}, {"available", true}}));
  EXPECT_TRUE(h.temporaryRootEmpty());
}

TEST(DesktopTunnel, PollEmitsOnlyWhenTheStateChanges) {
  Harness h(QStringLiteral("scripted"), kEngine, 120s, 20ms);
  const TestLauncher& engine = *h.launcher;
  // Until the stand-in has answered a few more polls, so that a repeated map would show.
  const auto pollsPass = [&] {
    const int seen = engine.scriptedAnswers();
    return testing::waitFor([&] { return engine.scriptedAnswers() >= seen + 3; }, 10s);
  };
  h.connectFailure();
  ASSERT_TRUE(pollsPass());
  // The connect's own maps, then the poll's first (its state was unknown before), which may come
  // before the connect ends on a slow machine.
  EXPECT_EQ(h.events.count(QStringLiteral("disconnected")), 2) << h.events.join(", ").toStdString();

  h.events.clear();
  for (const char* state : {"connecting", "connected", "disconnecting", "disconnected"}) {
    engine.setScriptedState(state);
    ASSERT_TRUE(pollsPass()) << state;
  }
  EXPECT_EQ(h.events, (QStringList{"connecting", "connected", "disconnecting", "disconnected"}));

  // A poll that fails says so each time; the state read after it counts as a change only if it
  // is one.
  const QString pollFailure =
      QStringLiteral("failure: 加速引擎状态读取失败：加速引擎控制请求失败（500）");
  h.events.clear();
  engine.setScriptedState("fail");
  ASSERT_TRUE(pollsPass());
  ASSERT_FALSE(h.events.isEmpty());
  for (const QString& event : h.events) EXPECT_EQ(event, pollFailure);
  h.events.clear();
  engine.setScriptedState("disconnected");
  ASSERT_TRUE(pollsPass());
  // A failed poll still on its way when the state changed may land now; the state is no news.
  h.events.removeAll(pollFailure);
  EXPECT_TRUE(h.events.isEmpty()) << h.events.join(", ").toStdString();
  engine.setScriptedState("connected");
  ASSERT_TRUE(pollsPass());
  EXPECT_EQ(h.events, QStringList{"connected"});
}

// The self-check's findings come with a later status of the same connection: that is news too,
// once.
TEST(DesktopTunnel, PollEmitsWhenTheChecksArrive) {
  Harness h(QStringLiteral("checks-later"), kFakeEngine);
  EXPECT_EQ(h.connectFailure(), QStringLiteral("<connected>"));
  ASSERT_TRUE(
      testing::waitFor([&] { return h.lastStatus.contains(QStringLiteral("checks")); }, 10s));
  spinFor(300ms);  // a few more polls, so that a repeated map would show
  EXPECT_EQ(h.events, (QStringList{"connecting", "connected", "connected", "connected"}));
  EXPECT_EQ(h.lastStatus.value(QStringLiteral("checks")).toMap(),
            (QVariantMap{{"dns", "ok"}, {"ipv6", "ok"}, {"tcp", "ok"}}));
}

TEST(DesktopTunnel, LaunchFailuresLeaveNothingBehind) {
  struct Case {
    const char* mode;
    std::chrono::milliseconds deadline;
    const char* message;
  };
  const Case cases[] = {
      {"old-protocol", 120s, "桌面引擎版本不匹配，请使用完整开发包"},
      // Well before the deadline: runTask gives up after 30 seconds.
      {"cancel", 120s, "已取消系统管理员授权"},
      {"fail", 120s, "加速引擎启动失败（3）：engine could not start"},
      {"silent", 1s, "等待系统管理员授权超时，请重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Harness h(QString::fromLatin1(c.mode), kFakeEngine, c.deadline);

    EXPECT_EQ(h.connectFailure(), QString::fromUtf8(c.message));
    EXPECT_EQ(h.tunnel->port(), std::nullopt);
    EXPECT_EQ(h.tunnel->token(), std::nullopt);
    EXPECT_EQ(h.events, (QStringList{"connecting", "disconnected (unavailable)"}));
    EXPECT_TRUE(h.temporaryRootEmpty());
    EXPECT_EQ(runTask(h.tunnel->status()).value("state"), QStringLiteral("disconnected"));

    // The next connect starts a fresh launch.
    EXPECT_EQ(h.connectFailure(), QString::fromUtf8(c.message));
    EXPECT_EQ(h.launcher->launches, 2);
    EXPECT_TRUE(h.temporaryRootEmpty());
  }
}

TEST(DesktopTunnel, AnEngineThatWentIsReportedAndItsPortGetsNothing) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pollInterval;
    // What meets the dead engine first; its failure message, or "" when it cannot fail.
    std::function<QString(DesktopTunnel&)> firstContact;
    QString failure;
    QStringList events;
  };
  const Case cases[] = {
      {"the poll", 1s,
       [](DesktopTunnel& tunnel) {
         spinUntil([&tunnel] { return !tunnel.port(); });
         return QString();
       },
       QString(), QStringList{"disconnected"}},
      {"a call", 1h,
       [](DesktopTunnel& tunnel) {
         try {
           runTask(tunnel.traffic());
         } catch (const Failure& failure) {
           return failure.message();
         }
         return QStringLiteral("<no failure>");
       },
       kEngineStopped, QStringList{"disconnected"}},
      // The page must not stay at "disconnecting".
      {"a disconnect", 1h,
       [](DesktopTunnel& tunnel) { return runTask(failureOf(tunnel.disconnect())); },
       kEngineStopped, QStringList{"disconnecting", "disconnected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h({}, kEngine, 120s, c.pollInterval);
    h.connectFailure();
    ASSERT_TRUE(h.tunnel->enginePid().has_value());
    const qint64 pid = *h.tunnel->enginePid();
    const quint16 port = *h.tunnel->port();
    h.events.clear();

    QElapsedTimer sinceKill;
    sinceKill.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    spinUntil([pid] { return !engineProcessRunning(pid); });
    StandInListener standIn(port);

    EXPECT_EQ(c.firstContact(*h.tunnel), c.failure);
    if (c.pollInterval == 1s) {
      RecordProperty("noticedAfterMs", static_cast<int>(sinceKill.elapsed()));
    }
    EXPECT_EQ(h.events, c.events);
    EXPECT_EQ(h.lastStatus.value("error").toString(), kEngineStopped);
    EXPECT_EQ(h.tunnel->port(), std::nullopt);
    EXPECT_EQ(h.tunnel->token(), std::nullopt);
    EXPECT_EQ(runTask(h.tunnel->status()),
              (QVariantMap{{"state", "disconnected"}, {"available", true}}));
    EXPECT_EQ(runTask(h.tunnel->traffic()), std::nullopt);

    // The next connect starts a new engine on a new port.
    EXPECT_TRUE(h.connectFailure().startsWith(QStringLiteral("连接配置格式错误")));
    EXPECT_EQ(h.launcher->launches, 2);
    EXPECT_NE(h.tunnel->port(), port);
    spinFor(50ms);
    EXPECT_EQ(standIn.connections, 0);
    EXPECT_TRUE(standIn.received.isEmpty());
  }
}

TEST(DesktopTunnel, QuittingDuringTheConsentPromptRemovesTheBootstrap) {
  // The stand-in never answers, as an engine behind a prompt nobody has answered yet.
  Harness h(QStringLiteral("silent"), kFakeEngine);
  auto connecting = failureOf(h.tunnel->connect(kInvalidProfile));
  spinFor(300ms);
  EXPECT_FALSE(h.temporaryRootEmpty());

  // On quit the event loop ends with the tunnel: nothing of the launch runs after it.
  h.tunnel.reset();
  EXPECT_TRUE(h.temporaryRootEmpty());
  EXPECT_EQ(runTask(std::move(connecting)), QStringLiteral("加速引擎未启动"));
}

TEST(DesktopTunnel, FailedLaunchLeavesTheLauncherRunning) {
  Harness h(QStringLiteral("old-protocol"), kFakeEngine);
  EXPECT_EQ(h.connectFailure(), QStringLiteral("桌面引擎版本不匹配，请使用完整开发包"));
  EXPECT_EQ(h.tunnel->port(), std::nullopt);

  // Still answering after the failure: nobody stopped it.
  NetworkHttpClient client(HttpProxyChoice::direct());
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(h.launcher->lastPort));
  request.body = R"({"method":"status"})";
  request.deadline = 10s;
  HttpResponse response = runTask(client.send(request));
  EXPECT_EQ(response.status(), 200);
  EXPECT_TRUE(runTask(response.readAll()).contains(R"("protocolVersion":2)"));
}

}  // namespace
}  // namespace tervane::app
