/*
 * Times one direct connect: two socket signals set a flag and wake the waiting coroutine, which
 * then reads the clock and drops the socket.
 */
#include "sources/speedtest/tcp_latency.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <memory>

#include "core/async/wakeup.h"

namespace tervane::app {

QCoro::Task<std::optional<int>> tcpLatency(QString host, int port) {
  // Checked before the cast to quint16, which would turn 65616 into port 80.
  if (port < 1 || port > 65535) co_return std::nullopt;
  // The wake-up outlives the socket (declared first), so a signal during the socket's
  // destruction still finds it.
  Wakeup changed;
  bool connected = false;
  bool failed = false;
  auto socket = std::make_unique<QTcpSocket>();
  socket->setProxy(QNetworkProxy::NoProxy);
  QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [&] {
    connected = true;
    changed.wake();
  });
  QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [&] {
    failed = true;
    changed.wake();
  });
  QElapsedTimer stopwatch;
  stopwatch.start();
  socket->connectToHost(host, static_cast<quint16>(port));
  while (!connected && !failed) co_await changed.wait();
  // Read before abort() so that closing the socket is not counted; a failed attempt's time is
  // discarded.
  const auto elapsed = stopwatch.elapsed();
  socket->abort();
  if (!connected) co_return std::nullopt;
  co_return static_cast<int>(elapsed);
}

}  // namespace tervane::app
