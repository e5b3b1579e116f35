#include "bridges/desktop_tunnel/engine_launcher.h"

namespace tervane::app {

QString PowerShellLauncher::_ps(const QString& text) {
  QString doubled = text;
  doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString elevatedLaunchScript(const QString& executable, const QString& bootstrapFile) {
  return QStringLiteral(
             "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false); "
             "$ErrorActionPreference='Stop'; Start-Process -FilePath ") +
         PowerShellLauncher::_ps(executable) + QStringLiteral(" -ArgumentList ") +
         PowerShellLauncher::_ps(QStringLiteral("--bootstrap \"") + bootstrapFile +
                                 QLatin1Char('"')) +
         QStringLiteral(" -Verb RunAs");
}

LaunchCommand PowerShellLauncher::command(const QString& executable,
                                          const QString& bootstrapFile) const {
  return {QStringLiteral("powershell.exe"),
          {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
           QStringLiteral("-Command"), elevatedLaunchScript(executable, bootstrapFile)}};
}

bool PowerShellLauncher::cancelled(int /*exitCode*/, const QString& errorText) const {
  // -128 is the elevation prompt's "cancelled" code as PowerShell reports it.
  return errorText.contains(QStringLiteral("-128")) ||
         errorText.contains(QStringLiteral("canceled by the user"));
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
