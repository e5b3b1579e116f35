// Reading the kernel's socket tables (/proc/net/tcp and tcp6) and a process's /proc files,
// as pure functions: which sockets listen on a loopback port, and who holds them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace tervane::app {

// One listening socket: its address in network byte order (IPv4 sockets as ::ffff:a.b.c.d).
struct ListeningSocket {
  std::array<quint8, 16> address{};
  quint16 port = 0;
  quint32 uid = 0;
  quint64 inode = 0;
  bool operator==(const ListeningSocket&) const = default;
};

// The sockets in state LISTEN of one table's text; lines that cannot be read are skipped.
QList<ListeningSocket> listeningSocketsIn(const QByteArray& table);

// The sockets that a connection to 127.0.0.1 at `port` may reach, as the kernel picks them: the
// ones bound to 127.0.0.1 (IPv4, or IPv6 as ::ffff:127.0.0.1) when there are any, otherwise the
// wildcard ones (0.0.0.0, ::, ::ffff:0.0.0.0).
QList<ListeningSocket> socketsReachedFromLoopback(const QList<ListeningSocket>& sockets,
                                                  quint16 port);

// Whether every one of these sockets is the engine's: among its socket inodes when its descriptors
// could be read; otherwise (the engine runs as root and the app does not, or /proc hides it)
// owned by root, as the engine always is on Linux, which no other local program can fake.
bool heldByEngine(const QList<ListeningSocket>& sockets,
                  const std::optional<QSet<quint64>>& engineInodes);

// The inode of a descriptor link "socket:[12345]"; none for any other link.
std::optional<quint64> socketInodeOfLink(const QString& link);

// Whether /proc/<pid>/stat text belongs to a process that has ended but was not yet reaped.
bool statSaysEnded(const QByteArray& stat);

}  // namespace tervane::app
