#include "bridges/desktop_tunnel/engine_launcher.h"

#include "powershell/powershell_text.h"

namespace tervane::app {

std::optional<qint64> EngineLauncher::enginePid(qint64 launcherPid, std::optional<int> /*exitCode*/,
                                                const QByteArray& /*output*/) const {
  if (launcherPid <= 0) return std::nullopt;
  return launcherPid;
}

QString PowerShellLauncher::_ps(const QString& text) {
  return QString::fromStdString(QuotePowerShell(text.toStdString()));
}

QString elevatedLaunchScript(const QString& executable, const QString& bootstrapFile) {
  // The same prologue as the engine's scripts: UTF-8 error text for the app to read, and a failing
  // Start-Process ends the script with a non-zero exit.
  return QString::fromUtf8(kPowerShellPrologue.data(),
                           static_cast<qsizetype>(kPowerShellPrologue.size())) +
         QStringLiteral("$engine = Start-Process -FilePath ") +
         PowerShellLauncher::_ps(executable) + QStringLiteral(" -ArgumentList ") +
         PowerShellLauncher::_ps(QStringLiteral("--bootstrap \"") + bootstrapFile +
                                 QLatin1Char('"')) +
         QStringLiteral(" -Verb RunAs -PassThru; [Console]::Out.Write($engine.Id)");
}

LaunchCommand PowerShellLauncher::command(const QString& executable,
                                          const QString& bootstrapFile) const {
  return {QStringLiteral("powershell.exe"),
          {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
           QStringLiteral("-Command"), elevatedLaunchScript(executable, bootstrapFile)},
          true};
}

bool PowerShellLauncher::cancelled(int /*exitCode*/, const QString& errorText) const {
  // -128 is the elevation prompt's "cancelled" code as PowerShell reports it.
  return errorText.contains(QStringLiteral("-128")) ||
         errorText.contains(QStringLiteral("canceled by the user"));
}

std::optional<qint64> PowerShellLauncher::enginePid(qint64 /*launcherPid*/,
                                                    std::optional<int> exitCode,
                                                    const QByteArray& output) const {
  if (exitCode != 0) return std::nullopt;
  bool ok = false;
  const qint64 pid = output.trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) return std::nullopt;
  return pid;
}

LaunchCommand DirectLauncher::command(const QString& executable,
                                      const QString& bootstrapFile) const {
  return {executable, {QStringLiteral("--bootstrap"), bootstrapFile}};
}

bool DirectLauncher::cancelled(int /*exitCode*/, const QString& /*errorText*/) const {
  return false;
}

LaunchCommand PkexecLauncher::command(const QString& executable,
                                      const QString& bootstrapFile) const {
  return {QStringLiteral("pkexec"), {executable, QStringLiteral("--bootstrap"), bootstrapFile}};
}

bool PkexecLauncher::cancelled(int exitCode, const QString& /*errorText*/) const {
  // pkexec's own statuses: 126 the user dismissed the dialog, 127 not authorised (or no
  // authentication agent could ask). The engine itself never exits with either.
  return exitCode == 126 || exitCode == 127;
}

}  // namespace tervane::app
