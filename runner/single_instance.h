// One program per user session. The first start claims the session's instance (a lock file) and
// listens at the session's instance address; a later start finds the lock held, asks the running
// program to show its window, waits for its answer and ends without starting anything of its own.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tervane::runner {

// Where this user session's instance keeps its lock and listens: the platform's part.
struct InstancePlace {
  QString lockFile;
  // A local socket's path or a pipe's name, as QLocalServer takes it.
  QString serverName;
};
InstancePlace instancePlace();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(InstancePlace place, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the session's instance (it answers later starts from now on);
  // false when another one runs, which has then been asked to show its window.
  bool claim();

 signals:
  // A later start asked for the window.
  void showRequested();

 private:
  void listen();
  void answer(QLocalSocket* socket);
  // Asks the running instance to show its window; false when it did not answer.
  bool handOver() const;

  InstancePlace place_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

}  // namespace tervane::runner
