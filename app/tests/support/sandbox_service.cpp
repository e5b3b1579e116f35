/*
 * Starts the Python sandbox service as a child process, waits for its ready file, reads the port
 * of each host from ports.json and adds the sandbox authority to this process's TLS defaults. The
 * constructor does not throw on these failures but leaves a text in `failure_`, which `SetUp`
 * checks before each test. Admin calls are blocking HTTP exchanges over a local socket in the run
 * folder, and a broken one aborts the test program.
 */
#include "support/sandbox_service.h"

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "../../../engine/tests/prerequisite.h"

namespace tervane::app::testing {

namespace {

[[noreturn]] void adminBroken(const char* what) {
  std::fprintf(stderr, "sandbox admin: %s\n", what);
  std::abort();
}

// Changes the default for the whole process, so it reaches connections that take up the default
// configuration afterwards; the existing authorities stay in the list.
void trustSandboxAuthority() {
  auto configuration = QSslConfiguration::defaultConfiguration();
  const auto authority =
      QSslCertificate::fromPath(QStringLiteral(TERVANE_SANDBOX_DIR "/keys/ca.pem"));
  configuration.addCaCertificates(authority);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

SandboxService::SandboxService() {
  if (!runDir_.isValid()) {
    failure_ = QStringLiteral("no temporary folder");
    return;
  }
  process_.setProcessChannelMode(QProcess::ForwardedChannels);
  // A test program that crashes must not leave the service running (and holding its output).
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TERVANE_SANDBOX_DIR "/service/main.py"),
                  QStringLiteral("--loopback"), QStringLiteral("--run-dir"), runDir_.path()});
  if (!process_.waitForStarted(10000)) {
    failure_ = QStringLiteral("python3 did not start: ") + process_.errorString();
    return;
  }
  const QDeadlineTimer deadline(30000);
  const QString ready = runDir_.filePath(QStringLiteral("ready"));
  // Polls every 50 ms for up to 30 s; ports.json is opened only after the ready file exists.
  while (!QFile::exists(ready)) {
    if (process_.state() != QProcess::Running) {
      failure_ = QStringLiteral("the sandbox service ended while starting");
      return;
    }
    if (deadline.hasExpired()) {
      failure_ = QStringLiteral("the sandbox service did not get ready within 30 s");
      return;
    }
    QThread::msleep(50);
  }
  QFile portsFile(runDir_.filePath(QStringLiteral("ports.json")));
  if (!portsFile.open(QIODevice::ReadOnly)) {
    failure_ = QStringLiteral("no ports.json");
    return;
  }
  // Parsing with exceptions off gives a discarded value for bad text, which the object check below
  // also catches.
  const auto ports = nlohmann::json::parse(portsFile.readAll().toStdString(), nullptr, false);
  if (!ports.is_object()) {
    failure_ = QStringLiteral("unreadable ports.json");
    return;
  }
  for (const auto& [host, port] : ports.items()) {
    // Entries that are not integers are skipped, and `port` then gives 0 for that host, as for an
    // unknown one.
    if (port.is_number_integer()) ports_.insert(QString::fromStdString(host), port.get<int>());
  }
  trustSandboxAuthority();
}

SandboxService::~SandboxService() {
  // Also covers a service that was never started because the constructor gave up early.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // SIGTERM gets 10 s to work before the process is killed; the second wait lets it be reaped
  // before the members are destroyed.
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

QUrl SandboxService::url(const QString& host, const QString& path) const {
  return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port(host)).arg(path));
}

nlohmann::json SandboxService::admin(const QByteArray& method, const QByteArray& path,
                                     const nlohmann::json& body) const {
  QLocalSocket socket;
  socket.connectToServer(runDir_.filePath(QStringLiteral("admin.sock")));
  if (!socket.waitForConnected(5000)) adminBroken("cannot connect");
  // A null body sends no content type and a Content-Length of 0.
  const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
  QByteArray head = method + " " + path + " HTTP/1.1\r\nHost: admin\r\nConnection: close\r\n";
  if (!payload.isEmpty()) head += "Content-Type: application/json\r\n";
  head += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n";
  socket.write(head + payload);
  if (!socket.waitForBytesWritten(5000)) adminBroken("cannot write");
  QByteArray answer;
  const QDeadlineTimer deadline(20000);
  // The request asks for `Connection: close`, so the end of the answer is the service closing the
  // socket, and Content-Length is not read. Bytes still buffered after the close are drained too.
  while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
    if (deadline.hasExpired()) adminBroken("no answer within 20 s");
    // Waits at most 200 ms at a time so that the 20 s deadline is checked even when nothing
    // arrives.
    if (socket.bytesAvailable() == 0) socket.waitForReadyRead(200);
    answer += socket.readAll();
  }
  const qsizetype split = answer.indexOf("\r\n\r\n");
  if (split < 0) adminBroken("no answer head");
  // Any 2xx status passes; for others the whole answer is printed before the abort.
  if (!answer.startsWith("HTTP/1.1 2") && !answer.startsWith("HTTP/1.0 2")) {
    std::fprintf(stderr, "%s\n", answer.constData());
    adminBroken("the admin call failed");
  }
  // Skips the 4 bytes of the blank line: with `split` at 40, the content starts at 44.
  const QByteArray content = answer.mid(split + 4);
  if (content.trimmed().isEmpty()) return nullptr;
  auto parsed = nlohmann::json::parse(content.toStdString(), nullptr, false);
  if (parsed.is_discarded()) adminBroken("the answer is not JSON");
  return parsed;
}

void SandboxServiceTest::SetUp() {
  // Must come before `reset`, whose admin call would abort the whole program if there were no
  // service to connect to.
  TERVANE_REQUIRE(service_->failure().toStdString());
  service_->reset();
}

}  // namespace tervane::app::testing
