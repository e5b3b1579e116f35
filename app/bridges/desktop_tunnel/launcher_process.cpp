#include "bridges/desktop_tunnel/launcher_process.h"

namespace tervane::app {

namespace {

// Enough for any message; a long-lived engine's output must not grow without bound.
constexpr qsizetype kErrorTextLimit = 64 * 1024;
constexpr qsizetype kOutputLimit = 4 * 1024;

}  // namespace

LauncherProcess::LauncherProcess(const LaunchCommand& command) {
  process_.setProgram(command.program);
  process_.setArguments(command.arguments);
  if (command.reportsOnOutput) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, this,
                     &LauncherProcess::collectOutput);
  } else {
    process_.setStandardOutputFile(QProcess::nullDevice());
  }
  QObject::connect(&process_, &QProcess::readyReadStandardError, this,
                   &LauncherProcess::collectErrorText);
  QObject::connect(&process_, &QProcess::finished, this,
                   [this](int code, QProcess::ExitStatus status) {
                     collectErrorText();
                     collectOutput();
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

void LauncherProcess::collectOutput() {
  const QByteArray bytes = process_.readAllStandardOutput();
  outputBytes_ += bytes.left(std::max<qsizetype>(0, kOutputLimit - outputBytes_.size()));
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
