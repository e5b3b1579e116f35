// The launcher program of one engine launch, run to observe how it ends: its standard output is
// discarded unless the launcher reports on it (then its start is kept), the start of its standard
// error kept as UTF-8 text, its exit code recorded. Failing
// to start counts as ending with code -1 and the system's reason. The process is never stopped
// from here: on Linux it is the engine itself, which must be left to undo its network changes.
#pragma once

#include <QObject>
#include <QProcess>
#include <optional>

#include "bridges/desktop_tunnel/engine_launcher.h"

namespace tervane::app {

class LauncherProcess : public QObject {
  Q_OBJECT

 public:
  explicit LauncherProcess(const LaunchCommand& command);

  // None while it runs.
  std::optional<int> exitCode() const noexcept { return exitCode_; }
  QString errorText() const { return QString::fromUtf8(errorBytes_); }
  const QByteArray& output() const noexcept { return outputBytes_; }
  // 0 until started.
  qint64 processId() const { return process_.processId(); }
  bool isRunning() const { return !exitCode_.has_value(); }

  // Lets go of the process: the object deletes itself once the process has ended (or at once),
  // without stopping it.
  void release();

 private:
  void collectErrorText();
  void collectOutput();

  QProcess process_;
  QByteArray errorBytes_;
  QByteArray outputBytes_;
  std::optional<int> exitCode_;
};

}  // namespace tervane::app
