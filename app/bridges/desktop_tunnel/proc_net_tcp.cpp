#include "bridges/desktop_tunnel/proc_net_tcp.h"

#include <QList>
#include <QRegularExpression>
#include <cstring>

namespace tervane::app {

namespace {

constexpr char kListenState[] = "0A";

// The kernel prints each 32-bit word of an address as a number in the machine's byte order;
// copying the number back into memory gives the bytes in network order.
std::optional<std::array<quint8, 16>> addressOf(const QByteArray& hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::array<quint8, 16> address{};
  if (hex.size() == 8) {
    address[10] = 0xff;
    address[11] = 0xff;
  }
  const qsizetype words = hex.size() / 8;
  const qsizetype offset = 16 - words * 4;
  for (qsizetype word = 0; word < words; ++word) {
    bool ok = false;
    const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    std::memcpy(address.data() + offset + word * 4, &value, sizeof value);
  }
  return address;
}

}  // namespace

QList<ListeningSocket> listeningSocketsIn(const QByteArray& table) {
  QList<ListeningSocket> sockets;
  // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
  for (const QByteArray& line : table.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 10 || fields[3] != kListenState) continue;
    const QList<QByteArray> local = fields[1].split(':');
    if (local.size() != 2) continue;
    const auto address = addressOf(local[0]);
    bool portOk = false;
    bool uidOk = false;
    bool inodeOk = false;
    const uint port = local[1].toUInt(&portOk, 16);
    const quint32 uid = fields[7].toUInt(&uidOk);
    const quint64 inode = fields[9].toULongLong(&inodeOk);
    if (!address || !portOk || port > 0xffff || !uidOk || !inodeOk) continue;
    sockets.append({*address, static_cast<quint16>(port), uid, inode});
  }
  return sockets;
}

QList<ListeningSocket> socketsReachedFromLoopback(const QList<ListeningSocket>& sockets,
                                                  quint16 port) {
  static constexpr std::array<quint8, 16> kAny{};
  static constexpr std::array<quint8, 16> kMappedAny{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::array<quint8, 16> kMappedLoopback{0, 0, 0,    0,    0,   0, 0, 0,
                                                          0, 0, 0xff, 0xff, 127, 0, 0, 1};
  QList<ListeningSocket> exact;
  QList<ListeningSocket> wildcard;
  for (const ListeningSocket& socket : sockets) {
    if (socket.port != port) continue;
    if (socket.address == kMappedLoopback) exact.append(socket);
    if (socket.address == kAny || socket.address == kMappedAny) wildcard.append(socket);
  }
  return exact.isEmpty() ? wildcard : exact;
}

bool heldByEngine(const QList<ListeningSocket>& sockets,
                  const std::optional<QSet<quint64>>& engineInodes) {
  constexpr quint32 kRoot = 0;
  for (const ListeningSocket& socket : sockets) {
    if (engineInodes ? !engineInodes->contains(socket.inode) : socket.uid != kRoot) return false;
  }
  return true;
}

std::optional<quint64> socketInodeOfLink(const QString& link) {
  static const QRegularExpression pattern(QStringLiteral("^socket:\\[(\\d+)\\]$"));
  const auto match = pattern.match(link);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const quint64 inode = match.captured(1).toULongLong(&ok);
  return ok ? std::optional(inode) : std::nullopt;
}

bool statSaysEnded(const QByteArray& stat) {
  // "pid (command) S ...": the command may hold spaces and parentheses, the state follows the
  // last closing one.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0 || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace tervane::app
