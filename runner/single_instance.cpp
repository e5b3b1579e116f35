#include "single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <cstdio>

namespace tervane::runner {
namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
// How long a later start looks for the running instance: it may hold the lock and not listen yet
// while it starts.
constexpr int kHandOverMilliseconds = 5000;

}  // namespace

SingleInstance::SingleInstance(InstancePlace place, QObject* parent)
    : QObject(parent), place_(std::move(place)) {}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

bool SingleInstance::claim() {
  lock_ = std::make_unique<QLockFile>(place_.lockFile);
  // Held for the program's life: never stale by age, only when its process is gone.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    listen();
    return true;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    // No lock can be taken at all (the folder is not writable): run rather than refuse to start.
    std::fprintf(stderr, "tervane: the instance lock %s cannot be taken\n",
                 qPrintable(place_.lockFile));
    return true;
  }
  if (!handOver()) {
    std::fprintf(stderr, "tervane: another instance runs but did not answer\n");
  }
  return false;
}

void SingleInstance::listen() {
  // A socket that a program which ended without cleaning up left; the lock says none listens.
  QLocalServer::removeServer(place_.serverName);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    }
  });
  if (!server_.listen(place_.serverName)) {
    std::fprintf(stderr, "tervane: cannot listen at %s: %s\n", qPrintable(place_.serverName),
                 qPrintable(server_.errorString()));
  }
}

void SingleInstance::answer(QLocalSocket* socket) {
  if (!socket->canReadLine()) return;
  if (socket->readLine() == kShowRequest) {
    emit showRequested();
    socket->write(kShownAnswer);
  }
  socket->disconnectFromServer();
}

bool SingleInstance::handOver() const {
  const QDeadlineTimer deadline(kHandOverMilliseconds);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(place_.serverName);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(kShowRequest);
      while (!socket.canReadLine() &&
             socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      }
      return socket.canReadLine() && socket.readLine() == kShownAnswer;
    }
    QThread::msleep(50);
  }
  return false;
}

}  // namespace tervane::runner
