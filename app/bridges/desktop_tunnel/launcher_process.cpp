#include "bridges/desktop_tunnel/launcher_process.h"

namespace tervane::app {

namespace {

// Enough for any message; a long-lived engine's output must not grow without bound.
constexpr qsizetype kErrorTextLimit = 64 * 1024;

}  // namespace

LauncherProcess::LauncherProcess(const LaunchCommand& command) {
  process_.setProgram(command.program);
  process_.setArguments(command.arguments);
  process_.setStandardOutputFile(QProcess::nullDevice());
  QObject::connect(&process_, &QProcess::readyReadStandardError, this,
                   &LauncherProcess::collectErrorText);
  QObject::connect(&process_, &QProcess::finished, this,
                   [this](int code, QProcess::ExitStatus status) {
                     collectErrorText();
                     exitCode_ = status == QProcess::NormalExit ? code : -1;
                   });
  QObject::connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    errorBytes_ = process_.errorString().toUtf8();
    exitCode_ = -1;
  });
  process_.start();
}

void LauncherProcess::collectErrorText() {
  const QByteArray bytes = process_.readAllStandardError();
  errorBytes_ += bytes.left(std::max<qsizetype>(0, kErrorTextLimit - errorBytes_.size()));
}

void LauncherProcess::release() {
  setParent(nullptr);
  if (!isRunning()) {
    deleteLater();
    return;
  }
  // QProcess kills its process when destroyed, so this object stays until the process is gone.
  QObject::connect(&process_, &QProcess::finished, this, &QObject::deleteLater);
}

}  // namespace tervane::app
