#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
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

constexpr quint32 kTcpListen = 10;

// The listening TCP sockets of one address family, asked of the kernel's socket diagnostics:
// only listeners come back, where the /proc tables list every connection of the namespace (tens
// of thousands on a busy machine). None when the kernel does not answer.
std::optional<QList<ListeningSocket>> diagnosedListeners(quint8 family) {
  const int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (channel < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = family;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = 1u << kTcpListen;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(channel, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof query)) {
    ::close(channel);
    return std::nullopt;
  }

  // The netlink macros cast in C's way; the messages are walked here instead.
  constexpr std::size_t kAlignment = 4;
  const auto aligned = [](std::size_t length) {
    return (length + kAlignment - 1) & ~(kAlignment - 1);
  };
  const std::size_t headerLength = aligned(sizeof(nlmsghdr));
  QList<ListeningSocket> sockets;
  char buffer[16384];
  for (;;) {
    const ssize_t received = ::recv(channel, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    const auto size = static_cast<std::size_t>(received);
    for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
      nlmsghdr header;
      std::memcpy(&header, buffer + offset, sizeof header);
      if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > size) break;
      if (header.nlmsg_type == NLMSG_DONE) {
        ::close(channel);
        return sockets;
      }
      if (header.nlmsg_type == NLMSG_ERROR) {
        ::close(channel);
        return std::nullopt;
      }
      if (header.nlmsg_len >= headerLength + sizeof(inet_diag_msg)) {
        inet_diag_msg entry;
        std::memcpy(&entry, buffer + offset + headerLength, sizeof entry);
        ListeningSocket socket;
        if (family == AF_INET) {
          socket.address[10] = 0xff;
          socket.address[11] = 0xff;
          std::memcpy(socket.address.data() + 12, entry.id.idiag_src, 4);
        } else {
          std::memcpy(socket.address.data(), entry.id.idiag_src, 16);
        }
        socket.port = ntohs(entry.id.idiag_sport);
        socket.uid = entry.idiag_uid;
        socket.inode = entry.idiag_inode;
        sockets.append(socket);
      }
      offset += aligned(header.nlmsg_len);
    }
  }
  ::close(channel);
  return std::nullopt;
}

QList<ListeningSocket> listeningSockets() {
  const auto ipv4 = diagnosedListeners(AF_INET);
  const auto ipv6 = diagnosedListeners(AF_INET6);
  if (ipv4 && ipv6) return *ipv4 + *ipv6;
  return listeningSocketsIn(procText(QStringLiteral("/proc/net/tcp"))) +
         listeningSocketsIn(procText(QStringLiteral("/proc/net/tcp6")));
}

}  // namespace

bool engineProcessRunning(qint64 pid) {
  if (pid <= 0) return false;
  const QByteArray stat = procText(procPath(pid, "stat"));
  if (!stat.isEmpty()) return !statSaysEnded(stat);
  // /proc mounted with hidepid hides other users' processes; a signal test still sees them.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

ListenerOwner loopbackListenerOwner(quint16 port, qint64 enginePid) {
  const QList<ListeningSocket> reached = socketsReachedFromLoopback(listeningSockets(), port);
  if (reached.isEmpty()) return ListenerOwner::nobody;
  if (!engineProcessRunning(enginePid)) return ListenerOwner::other;

  return heldByEngine(reached, socketInodesOf(enginePid)) ? ListenerOwner::engine
                                                          : ListenerOwner::other;
}

}  // namespace tervane::app
