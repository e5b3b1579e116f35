#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <cerrno>
#include <optional>

#include "bridges/desktop_tunnel/engine_process.h"
#include "bridges/desktop_tunnel/proc_net_tcp.h"

namespace tervane::app {

namespace {

QByteArray procText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString procPath(qint64 pid, const char* entry) {
  return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The socket inodes among the process's descriptors; none when the system does not let us look
// (the engine runs as another user, root through pkexec) or the process has gone.
std::optional<QSet<quint64>> socketInodesOf(qint64 pid) {
  const QByteArray folder = procPath(pid, "fd").toLocal8Bit();
  DIR* directory = ::opendir(folder.constData());
  if (!directory) return std::nullopt;
  QSet<quint64> inodes;
  const int descriptor = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    char link[64];
    const ssize_t length = ::readlinkat(descriptor, entry->d_name, link, sizeof link);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof link)) continue;
    const auto inode = socketInodeOfLink(QString::fromLatin1(link, static_cast<qsizetype>(length)));
    if (inode) inodes.insert(*inode);
  }
  ::closedir(directory);
  return inodes;
}

}  // namespace

bool engineProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  const QByteArray stat = procText(procPath(pid, "stat"));
  return !stat.isEmpty() && !statSaysEnded(stat);
}

ListenerOwner loopbackListenerOwner(quint16 port, qint64 enginePid) {
  const QList<ListeningSocket> reached =
      socketsReachedFromLoopback(listeningSocketsIn(procText(QStringLiteral("/proc/net/tcp"))) +
                                     listeningSocketsIn(procText(QStringLiteral("/proc/net/tcp6"))),
                                 port);
  if (reached.isEmpty()) return ListenerOwner::nobody;
  if (!engineProcessRunning(enginePid)) return ListenerOwner::other;

  const auto inodes = socketInodesOf(enginePid);
  // Without a look at its descriptors: a socket owned by the engine's user (root) was made by a
  // program with that user's rights, which no other local program has.
  const auto engineUid =
      inodes ? std::nullopt : effectiveUidIn(procText(procPath(enginePid, "status")));
  if (!inodes && (!engineUid || *engineUid == ::geteuid())) return ListenerOwner::other;
  for (const ListeningSocket& socket : reached) {
    if (inodes ? !inodes->contains(socket.inode) : socket.uid != *engineUid) {
      return ListenerOwner::other;
    }
  }
  return ListenerOwner::engine;
}

}  // namespace tervane::app
