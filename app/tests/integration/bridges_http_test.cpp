// The HTTP client and the API client's routes, against small loopback servers: a plain server and
// a recording HTTP proxy that answers itself.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>
#include <functional>
#include <thread>

#include "bridges/desktop_tunnel/bootstrap_file.h"
#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "bridges/http/network_http_client.h"
#include "bridges/tunnel_api_client/tunnel_api_client.h"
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

// Answers "<tag> <request target>", except: /redirect → 302 to /final, /missing → 404,
// /stall-head → never answers, /stall-body → a head and part of the body, then nothing,
// /hang-up → closes without answering.
class TinyHttpServer {
 public:
  // Port 0 lets the system pick a free port, which port() then reports, so several servers can run
  // at once. The handlers run from the event loop of the test's own thread, so the server answers
  // only while a test spins that loop.
  explicit TinyHttpServer(QByteArray tag) : tag_(std::move(tag)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One signal may find more than one connection waiting, so the queue is drained until it
      // gives null.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        // The socket is still emitting when this fires, so it is freed from the event loop and not
        // on the spot.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  // Filled as soon as a request's head is complete, before the target is looked at, so stalled and
  // hung-up requests are recorded too. Tests wait on it to know that a request has arrived.
  QList<QByteArray> requestLines;

 private:
  void serve(QTcpSocket* socket) {
    // A head may come in pieces, with a readyRead for each. Peeking leaves the bytes in the
    // buffer, so the call that sees the blank line still finds the whole head, up to 65536 bytes.
    if (!socket->peek(1 << 16).contains("\r\n\r\n")) return;
    // Reading everything empties the buffer, so the same head is not served twice. "GET /a
    // HTTP/1.1" is what stands before the first carriage return.
    const QByteArray line = socket->readAll().split('\r').first();
    requestLines.append(line);
    // The second word of the line, or empty if there is none. A proxied request carries a full
    // address here instead of a path, which is why the checks below compare endings.
    const QByteArray target = line.split(' ').value(1);
    if (target.endsWith("/stall-head")) return;
    if (target.endsWith("/hang-up")) {
      socket->abort();
      return;
    }
    if (target.endsWith("/stall-body")) {
      // Four bytes of the promised 100: the client gets a valid head and then waits for 96 more.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
      return;
    }
    // These are the defaults that the next two lines override. For the tag "direct" and the target
    // "/a" the body is "direct /a".
    QByteArray status = "200 OK", extra, body = tag_ + " " + target;
    // The comma joins both assignments into one statement, so the condition governs both. The line
    // below works the same way.
    if (target.endsWith("/redirect")) status = "302 Found", extra = "Location: /final\r\n";
    if (target.endsWith("/missing")) status = "404 Not Found", body = "missing";
    // The length is taken from the body after the overrides, so "missing" is announced as 7 bytes.
    socket->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes are written; abort() here could drop the answer.
    socket->disconnectFromHost();
  }

  QByteArray tag_;
  QTcpServer server_;
};

HttpRequest get(const QString& url) {
  HttpRequest request;
  request.url = QUrl(url);
  return request;
}

QString local(quint16 port, const char* path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(path));
}

TEST(NetworkHttpClient, ResponsesStatusesAndRedirects) {
  TinyHttpServer server("direct");
  NetworkHttpClient client(HttpProxyChoice::direct());

  HttpResponse ok = runTask(client.send(get(local(server.port(), "/a"))));
  EXPECT_EQ(ok.status(), 200);
  // "direct /a" has 6 + 1 + 2 = 9 characters. The lower-case name also checks that the lookup
  // ignores case, since the server sends "Content-Length".
  EXPECT_EQ(ok.header("content-length"), "9");
  EXPECT_EQ(runTask(ok.readAll()), "direct /a");

  HttpResponse missing = runTask(client.send(get(local(server.port(), "/missing"))));
  EXPECT_EQ(missing.status(), 404);
  EXPECT_EQ(runTask(missing.readAll()), "missing");

  HttpRequest manual = get(local(server.port(), "/redirect"));
  manual.followRedirects = false;
  HttpResponse redirect = runTask(client.send(manual));
  EXPECT_EQ(redirect.status(), 302);
  EXPECT_EQ(redirect.header("location"), "/final");

  HttpResponse followed = runTask(client.send(get(local(server.port(), "/redirect"))));
  EXPECT_EQ(followed.status(), 200);
  // The response reports the address it ended at, not the one that was asked for.
  EXPECT_EQ(followed.url().path(), QStringLiteral("/final"));
  EXPECT_EQ(runTask(followed.readAll()), "direct /final");
}

// Keeps the event loop turning for the duration, so sockets and timers go on working, unlike a
// sleep of the thread.
void spinFor(std::chrono::milliseconds duration) {
  runTask(sleepFor(duration));
}

void spinUntil(const std::function<bool()>& done) {
  // The predicate is a parameter and not a capture: a coroutine lambda's captures live in the
  // lambda object, not in the coroutine's frame. The reference stays valid because runTask returns
  // before `done` goes away.
  runTask([](const std::function<bool()>& check) -> QCoro::Task<void> {
    while (!check()) co_await sleepFor(10ms);
  }(done));
}

// The kind of network failure a GET of `url` ends with.
NetworkFailure::Kind networkFailureKind(HttpClient& client, const QString& url) {
  try {
    HttpResponse response = runTask(client.send(get(url)));
    ADD_FAILURE() << "answered with " << response.status();
  } catch (const NetworkFailure& failure) {
    return failure.kind();
  }
  // Reached only after the failure recorded above, so a case that expects `other` still fails when
  // the request was answered.
  return NetworkFailure::Kind::other;
}

TEST(NetworkHttpClient, NetworkFailuresSayWhetherTheConnectionFailed) {
  TinyHttpServer server("direct");
  NetworkHttpClient client(HttpProxyChoice::direct());
  struct Case {
    QString url;
    NetworkFailure::Kind kind;
  };
  // The last address names a port that does accept connections, so its failure comes from the
  // scheme and not from the connection.
  const Case cases[] = {
      {local(freeLoopbackPort(), "/"), NetworkFailure::Kind::connection},
      {local(server.port(), "/hang-up"), NetworkFailure::Kind::connection},
      {QStringLiteral("gopher://127.0.0.1:%1/").arg(server.port()), NetworkFailure::Kind::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    EXPECT_EQ(networkFailureKind(client, c.url), c.kind);
  }
}

TEST(NetworkHttpClient, FailureKinds) {
  TinyHttpServer server("direct");
  NetworkHttpClient client(HttpProxyChoice::direct());

  EXPECT_THROW(runTask(client.send(get(local(freeLoopbackPort(), "/")))), NetworkFailure);

  HttpRequest head = get(local(server.port(), "/stall-head"));
  head.deadline = 300ms;
  EXPECT_THROW(runTask(client.send(head)), TimeoutFailure);

  HttpRequest body = get(local(server.port(), "/stall-body"));
  // The same deadline covers head and body: send() returns once the head is there, and the time
  // left runs out while the body is read.
  body.deadline = 300ms;
  HttpResponse response = runTask(client.send(body));  // the head arrives in time
  EXPECT_EQ(response.status(), 200);
  EXPECT_THROW(runTask(response.readAll()), TimeoutFailure);

  // An aborted body just ends.
  HttpResponse aborted = runTask(client.send(get(local(server.port(), "/stall-body"))));
  aborted.abort();
  EXPECT_EQ(runTask(aborted.read()), std::nullopt);
}

// What the launch does: give up on a request at its deadline, wait a little, go on with the same
// client. The waiter must not be resumed from inside the deadline's timer, which the unwinding
// waiter frees.
QCoro::Task<QByteArray> timeOutThenCarryOn(HttpClient& client, HttpRequest stalled, bool readBody,
                                           HttpRequest next) {
  try {
    auto sending = client.send(std::move(stalled));
    HttpResponse response = co_await std::move(sending);
    // With /stall-head the send above throws; with /stall-body it returns and this read is what
    // times out.
    if (readBody) co_await response.readAll();
    ADD_FAILURE() << "no time-out";
  } catch (const TimeoutFailure&) {
  }
  // Gives anything left over from the timed-out request a chance to run before the client is used
  // again.
  co_await sleepFor(50ms);
  auto sending = client.send(std::move(next));
  HttpResponse response = co_await std::move(sending);
  co_return co_await response.readAll();
}

TEST(NetworkHttpClient, ClientCarriesOnAfterTimeOuts) {
  TinyHttpServer server("direct");
  NetworkHttpClient client(HttpProxyChoice::direct());
  for (const char* path : {"/stall-head", "/stall-body"}) {
    SCOPED_TRACE(path);
    HttpRequest stalled = get(local(server.port(), path));
    stalled.deadline = 100ms;
    // Comparing through QByteArray compares the text; two char pointers would compare addresses.
    const bool readBody = QByteArray(path) == "/stall-body";
    EXPECT_EQ(
        runTask(timeOutThenCarryOn(client, stalled, readBody, get(local(server.port(), "/b")))),
        "direct /b");
  }
}

TEST(NetworkHttpClient, AnswerAndDeadlineInOneTurn) {
  TinyHttpServer server("direct");
  NetworkHttpClient client(HttpProxyChoice::direct());
  HttpRequest request = get(local(server.port(), "/a"));
  request.deadline = 100ms;
  // The task starts running at once, so the request goes out while spinUntil turns the loop,
  // before anything awaits it.
  auto sending = client.send(request);
  spinUntil([&server] { return !server.requestLines.isEmpty(); });
  // The answer is on its way; block the loop past the deadline so that both are due at once.
  std::this_thread::sleep_for(300ms);
  // Which of the two events is handled first is not fixed, so a complete answer and a time-out
  // both pass. What counts is that the client still serves the next request.
  try {
    HttpResponse response = runTask(std::move(sending));
    EXPECT_EQ(runTask(response.readAll()), "direct /a");
  } catch (const TimeoutFailure&) {
  }
  spinFor(50ms);
  HttpResponse next = runTask(client.send(get(local(server.port(), "/b"))));
  EXPECT_EQ(runTask(next.readAll()), "direct /b");
}

TEST(NetworkHttpClient, DestroyingTheClientEndsWaitingRequests) {
  TinyHttpServer server("direct");
  {
    auto client = std::make_unique<NetworkHttpClient>(HttpProxyChoice::direct());
    auto sending = client->send(get(local(server.port(), "/stall-head")));
    // Without this wait the client could be destroyed before the request reached the server, which
    // would test another case.
    spinUntil([&server] { return !server.requestLines.isEmpty(); });
    client.reset();
    EXPECT_THROW(runTask(std::move(sending)), NetworkFailure);
  }
  {
    auto client = std::make_unique<NetworkHttpClient>(HttpProxyChoice::direct());
    HttpResponse response = runTask(client->send(get(local(server.port(), "/stall-body"))));
    // The head has arrived and the body is stuck after "part", so the reader is waiting when the
    // client goes away. The response object outlives its client here.
    auto reading = response.readAll();
    client.reset();
    EXPECT_THROW(runTask(std::move(reading)), NetworkFailure);
  }
  // Lets work still queued on the event loop run while the server exists, so that a late use of
  // the destroyed clients would show in this test.
  spinFor(50ms);
}

TEST(NetworkHttpClient, LoopbackProxyCarriesEveryRequest) {
  TinyHttpServer proxy("proxy");
  NetworkHttpClient client(HttpProxyChoice::loopback(proxy.port()));
  // No name lookup happens here: the proxy is asked for the address as it is.
  HttpResponse response = runTask(client.send(get(QStringLiteral("http://api.tervane.invalid/x"))));
  EXPECT_EQ(runTask(response.readAll()), "proxy http://api.tervane.invalid/x");
  // A proxy is sent the full address in the request line, and the list must hold exactly this one
  // request.
  EXPECT_EQ(proxy.requestLines, QList<QByteArray>{"GET http://api.tervane.invalid/x HTTP/1.1"});
}

// A bridge that reports a fixed proxy port; its other operations finish at once with an empty
// result.
class PortBridge : public TunnelBridge {
 public:
  explicit PortBridge(int port) : port_(port) {}
  QCoro::Task<QVariantMap> status() override { co_return QVariantMap{}; }
  QCoro::Task<void> connect(QString) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<std::optional<QString>> traffic() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> observation() override { co_return std::nullopt; }
  QCoro::Task<int> httpPort() override { co_return port_; }
  QCoro::Task<void> clearSavedConfiguration() override { co_return; }

 private:
  int port_;
};

// The environment's proxy variables and the application-wide proxy point at the recording proxy
// for the test's duration.
class EnvironmentProxy {
 public:
  explicit EnvironmentProxy(quint16 port) {
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port);
    // Programs differ in the spelling they read, so both are set. The exemption lists are removed
    // below because they could let a host bypass the proxy.
    for (const char* name : kNames) ::setenv(name, url.constData(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
  }
  // Leaves the process without proxy variables and with application proxying off, whatever was set
  // before the test.
  ~EnvironmentProxy() {
    for (const char* name : kNames) ::unsetenv(name);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "all_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
};

TEST(TunnelApiClient, SendsThroughTheEngineProxyOnlyWhenAsked) {
  TinyHttpServer proxy("proxy");
  TinyHttpServer direct("direct");
  EnvironmentProxy environment(proxy.port());
  // A name no resolver knows: only a proxy can answer for it. (Qt never proxies loopback names
  // through the application proxy, so those could not show the difference.)
  const QString remote = QStringLiteral("http://api.tervane.invalid/api");

  // The premise: a client that honours the application's proxy settings gets the proxy's answer.
  {
    QNetworkAccessManager honouring;
    QNetworkReply* reply = honouring.get(QNetworkRequest(QUrl(remote)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would be past and the loop would not end.
    if (!reply->isFinished()) loop.exec();
    EXPECT_EQ(reply->readAll(), "proxy " + remote.toUtf8());
    delete reply;
  }
  // Drops the premise's own request, so that the emptiness check below counts only what the API
  // client sends.
  proxy.requestLines.clear();

  PortBridge bridge(proxy.port());
  bool shouldProxy = false;
  // The callback reads the variable by reference, so changing it later switches the route of the
  // same client.
  TunnelApiClient client(bridge, [&shouldProxy] { return shouldProxy; });

  HttpResponse plain = runTask(client.send(get(local(direct.port(), "/api"))));
  EXPECT_EQ(runTask(plain.readAll()), "direct /api");
  HttpRequest unreachable = get(remote);
  unreachable.deadline = 10s;
  // Whether the lookup fails or the deadline passes first depends on the machine, so the common
  // failure type is accepted.
  EXPECT_THROW(runTask(client.send(unreachable)), Failure);
  EXPECT_TRUE(proxy.requestLines.isEmpty());

  shouldProxy = true;
  HttpResponse proxied = runTask(client.send(get(remote)));
  EXPECT_EQ(runTask(proxied.readAll()), "proxy " + remote.toUtf8());
  // Only the proxied send is listed; the two earlier ones left no entry.
  EXPECT_EQ(client.proxiedPorts(), QList<int>{proxy.port()});
}

TEST(TunnelApiClient, NoEngineMeansNoProxyPortAndNoRequest) {
  TinyHttpServer direct("direct");
  DesktopTunnel tunnel;  // never launched
  auto client = createTunnelApiClient(tunnel, [] { return true; });
  try {
    // The target is a live server, so a silent fallback to the direct route would be answered, and
    // would show up in its request list.
    runTask(client->send(get(local(direct.port(), "/api"))));
    ADD_FAILURE() << "the request was sent";
  } catch (const NetworkFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("订阅连接尚未就绪，请稍后重试"));
  }
  EXPECT_TRUE(direct.requestLines.isEmpty());
}

}  // namespace
}  // namespace tervane::app
