// Reading the kernel's socket tables and process files to tell whose socket listens on the
// engine's port.
#include <gtest/gtest.h>

#include "bridges/desktop_tunnel/proc_net_tcp.h"

namespace tervane::app {
namespace {

// Real lines, their header included: a listener on 127.0.0.1:8080 (0x1F90), one on 0.0.0.0:22,
// and an established connection to the first.
const QByteArray kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "41234 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "1999 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "55555 1 0000000000000000 20 4 30 10 -1\n"
    "   3: garbage\n";
// [::]:8080 of user 65534, and ::ffff:127.0.0.1:8080.
const QByteArray kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000 65534        0 77777 1 0000000000000000 100 0 0 10 "
    "0\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 88888 1 0000000000000000 100 0 0 10 "
    "0\n";

std::array<quint8, 16> mapped(quint8 a, quint8 b, quint8 c, quint8 d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

TEST(ProcNetTcp, ListeningSocketsOfBothTables) {
  EXPECT_EQ(listeningSocketsIn(kTcp),
            (QList<ListeningSocket>{{mapped(127, 0, 0, 1), 8080, 0, 41234},
                                    {mapped(0, 0, 0, 0), 22, 0, 1999}}));
  EXPECT_EQ(listeningSocketsIn(kTcp6),
            (QList<ListeningSocket>{{{}, 8080, 65534, 77777},
                                    {mapped(127, 0, 0, 1), 8080, 1000, 88888}}));
  EXPECT_TRUE(listeningSocketsIn("").isEmpty());
}

TEST(ProcNetTcp, ALoopbackConnectionReachesTheExactBindingFirst) {
  const ListeningSocket exact4{mapped(127, 0, 0, 1), 8080, 0, 1};
  const ListeningSocket exact6{mapped(127, 0, 0, 1), 8080, 0, 2};
  const ListeningSocket any4{mapped(0, 0, 0, 0), 8080, 0, 3};
  const ListeningSocket any6{{}, 8080, 0, 4};
  const ListeningSocket otherPort{mapped(127, 0, 0, 1), 8081, 0, 5};
  const ListeningSocket ipv6Loopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 8080, 0, 6};
  const ListeningSocket elsewhere{mapped(10, 0, 0, 1), 8080, 0, 7};
  struct Case {
    QList<ListeningSocket> sockets;
    QList<ListeningSocket> reached;
  };
  const Case cases[] = {
      {{any4, exact4, any6, otherPort}, {exact4}},
      {{exact6, any6}, {exact6}},
      {{any4, any6, otherPort}, {any4, any6}},
      {{otherPort, ipv6Loopback, elsewhere}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(socketsReachedFromLoopback(c.sockets, 8080), c.reached);
  }
}

TEST(ProcNetTcp, WhoseSocketsTheyAre) {
  const ListeningSocket engine{mapped(127, 0, 0, 1), 8080, 0, 41234};
  const ListeningSocket rootElsewhere{mapped(127, 0, 0, 1), 8080, 0, 999};
  const ListeningSocket nobody{mapped(127, 0, 0, 1), 8080, 65534, 555};
  const QSet<quint64> engineInodes{41234, 7};
  struct Case {
    QList<ListeningSocket> sockets;
    std::optional<QSet<quint64>> inodes;
    bool engines;
  };
  const Case cases[] = {
      {{engine}, engineInodes, true},
      {{engine, nobody}, engineInodes, false},
      // Another root program's socket is told apart while the engine's descriptors can be read.
      {{rootElsewhere}, engineInodes, false},
      // Descriptors closed to the app: only root's sockets pass.
      {{engine, rootElsewhere}, std::nullopt, true},
      {{nobody}, std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(heldByEngine(c.sockets, c.inodes), c.engines);
}

TEST(ProcNetTcp, ProcessFiles) {
  EXPECT_EQ(socketInodeOfLink(QStringLiteral("socket:[41234]")), 41234u);
  for (const char* link : {"pipe:[41234]", "/dev/null", "socket:[]", "socket:[12x]"}) {
    EXPECT_EQ(socketInodeOfLink(QString::fromLatin1(link)), std::nullopt) << link;
  }

  const std::pair<const char*, bool> stats[] =
      {
          {"123 (tervane-engine) S 1 123", false},
          {"123 (a) (Z) b) R 1 123", false},  // the command's own parentheses
          {"123 (tervane-engine) Z 1 123", true},
          {"123 (tervane-engine) X 1 123", true},
          {"", true},
      };
  for (const auto& [stat, ended] : stats) EXPECT_EQ(statSaysEnded(stat), ended) << stat;
}

}  // namespace
}  // namespace tervane::app
