// How the engine is started with administrator rights, per platform. Each strategy names the
// command to run and reads the launcher's exit: Windows asks PowerShell to start the engine
// elevated (PowerShell ends once the engine runs), Linux starts the engine itself, through pkexec
// unless the app already runs as root. The command texts are pure so that every platform's can be
// checked anywhere.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tervane::app {

struct LaunchCommand {
  QString program;
  QStringList arguments;
  // The launcher reports on its standard output, which is then kept; otherwise it is discarded.
  bool reportsOnOutput = false;
  bool operator==(const LaunchCommand&) const = default;
};

class EngineLauncher {
 public:
  virtual ~EngineLauncher() = default;
  virtual LaunchCommand command(const QString& executable, const QString& bootstrapFile) const = 0;
  // Whether a launcher that ended with this non-zero code and error text means the user declined
  // to grant administrator rights.
  virtual bool cancelled(int exitCode, const QString& errorText) const = 0;
  // The engine's process id once the launcher can tell it (none before), from the launcher's
  // own id, its exit code (none while it runs) and its output. By default the launcher is the
  // engine: started directly, or through pkexec, which runs it in its own process.
  virtual std::optional<qint64> enginePid(qint64 launcherPid, std::optional<int> exitCode,
                                          const QByteArray& output) const;
};

// The PowerShell script that starts the engine elevated with the bootstrap file and writes the
// elevated process's id, which the app needs to tell the engine's listening socket from others.
QString elevatedLaunchScript(const QString& executable, const QString& bootstrapFile);

class PowerShellLauncher : public EngineLauncher {
 public:
  // Quotes a text for PowerShell as the engine does (QuotePowerShell): apostrophes around it,
  // every apostrophe and typographic single quote inside doubled. Every outside value in the
  // launch script passes through it.
  static QString _ps(const QString& text);

  LaunchCommand command(const QString& executable, const QString& bootstrapFile) const override;
  bool cancelled(int exitCode, const QString& errorText) const override;
  // The id the script wrote, once PowerShell has ended with code 0.
  std::optional<qint64> enginePid(qint64 launcherPid, std::optional<int> exitCode,
                                  const QByteArray& output) const override;
};

// Starts the engine as a child of the app; for an app that already has root rights.
class DirectLauncher : public EngineLauncher {
 public:
  LaunchCommand command(const QString& executable, const QString& bootstrapFile) const override;
  bool cancelled(int exitCode, const QString& errorText) const override;
};

// Starts the engine through pkexec, which asks the user for an administrator's consent.
class PkexecLauncher : public EngineLauncher {
 public:
  LaunchCommand command(const QString& executable, const QString& bootstrapFile) const override;
  bool cancelled(int exitCode, const QString& errorText) const override;
};

// The strategy for the platform the app runs on.
std::shared_ptr<EngineLauncher> platformEngineLauncher();

// The engine program's path in the given folder ("tervane-engine", with ".exe" on Windows), in
// the platform's own separators.
QString engineExecutableIn(const QString& folder);

}  // namespace tervane::app
