/*
 * Checks the decisions behind a leak check from fixed inputs. A source address is first classed as
 * a route, then routes and answer flags become verdict words for DNS, IPv6 and TCP. The remaining
 * cases cover what surrounds a probe: which resolvers to ask, how nameserver lines are read, the
 * bytes of a query, what counts as its reply and the host cut from a URL. The cases share no
 * state.
 */
#include "desktop/leak_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervane {
namespace {

TEST(LeakCheck, TheSourceAddressTellsTheRoute) {
  const struct {
    const char* source;
    RoutePath path;
  } cases[] = {
      {"198.18.0.1", RoutePath::kTunnel},
      {"fdfe:7465:7276::1", RoutePath::kTunnel},
      {"127.0.0.1", RoutePath::kLoopback},
      {"::1", RoutePath::kLoopback},
      {"10.77.1.2", RoutePath::kOutside},
      {"2001:db8:77::2", RoutePath::kOutside},
      {"198.18.0.254", RoutePath::kOutside},
      {"0.0.0.0", RoutePath::kNone},
      {"", RoutePath::kNone},
      {"not an address", RoutePath::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(PathOfSource(c.source), c.path) << c.source;
}

TEST(LeakCheck, Verdicts) {
  using P = RoutePath;
  const ResolverProbe tunnelAnswered{"198.18.0.2", P::kTunnel, true};
  const ResolverProbe previousCaptured{"223.5.5.5", P::kTunnel, true};
  const struct {
    const char* label;
    std::vector<ResolverProbe> probes;
    std::string verdict;
  } dns[] = {
      {"all through the tunnel", {tunnelAnswered, previousCaptured}, "ok"},
      {"a local stub", {{"127.0.0.53", P::kLoopback, true}}, "ok"},
      {"a previous resolver refused", {tunnelAnswered, {"223.5.5.5", P::kNone, false}}, "ok"},
      {"a previous resolver left direct",
       {tunnelAnswered, {"223.5.5.5", P::kOutside, true}},
       "leaked"},
      {"a leak wins over no answer",
       {{"198.18.0.2", P::kTunnel, false}, {"8.8.8.8", P::kOutside}},
       "leaked"},
      {"the system's resolver silent",
       {{"198.18.0.2", P::kTunnel, false}, previousCaptured},
       "unanswered"},
      {"no resolver at all", {}, "unanswered"},
  };
  for (const auto& c : dns) EXPECT_EQ(DnsVerdict(c.probes), c.verdict) << c.label;

  EXPECT_EQ(Ipv6Verdict(P::kTunnel), "ok");
  EXPECT_EQ(Ipv6Verdict(P::kNone), "blocked");
  EXPECT_EQ(Ipv6Verdict(P::kOutside), "direct");

  // A connection that succeeds outside the tunnel is still reported as direct, so success never
  // hides the route.
  EXPECT_EQ(TcpVerdict(P::kTunnel, true), "ok");
  EXPECT_EQ(TcpVerdict(P::kTunnel, false), "failed");
  EXPECT_EQ(TcpVerdict(P::kNone, false), "failed");
  EXPECT_EQ(TcpVerdict(P::kOutside, true), "direct");
}

TEST(LeakCheck, ResolversAreProbedOnceEachUpToTheLimit) {
  const SystemResolvers resolvers{{"198.18.0.2"}, {"223.5.5.5", "198.18.0.2", "119.29.29.29"}};
  EXPECT_EQ(ResolversToProbe(resolvers, 4),
            (std::vector<std::string>{"198.18.0.2", "223.5.5.5", "119.29.29.29"}));
  EXPECT_EQ(ResolversToProbe(resolvers, 2), (std::vector<std::string>{"198.18.0.2", "223.5.5.5"}));
}

TEST(LeakCheck, NameserverLines) {
  // The keyword has to start its line and be followed by a space or tab, so the indented,
  // commented, longer and bare forms yield nothing. The carriage return is cut, while the zone in
  // fe80::1%eth0 stays.
  const std::string file =
      "# comment nameserver 9.9.9.9\n"
      "nameserver 223.5.5.5\n"
      "nameserver\t119.29.29.29 # second\n"
      "nameservers 1.2.3.4\n"
      "search example\n"
      "  nameserver 5.6.7.8\n"
      "nameserver fe80::1%eth0\r\n"
      "nameserver";
  EXPECT_EQ(NameserversOf(file),
            (std::vector<std::string>{"223.5.5.5", "119.29.29.29", "fe80::1%eth0"}));
  EXPECT_TRUE(NameserversOf("").empty());
}

TEST(LeakCheck, TheQueryAndItsAnswer) {
  const std::vector<std::uint8_t> query = DnsQuery(0x1234, "cp.cloudflare.com");
  const std::vector<std::uint8_t> expected{0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0,   0,
                                           0,    0,    0,    0,  // header: one question, RD
                                           2,    'c',  'p',  10,   'c',  'l',  'o', 'u',
                                           'd',  'f',  'l',  'a',  'r',  'e',  3,   'c',
                                           'o',  'm',  0,    0x00, 0x1c, 0x00, 0x01};  // AAAA, IN
  EXPECT_EQ(query, expected);

  std::vector<std::uint8_t> reply = query;
  EXPECT_FALSE(AnswersQuery(0x1234, reply.data(), reply.size())) << "a query is no answer";
  // The top bit of the third byte marks a response: 0x01 becomes 0x81, and the id is unchanged.
  reply[2] |= 0x80;
  EXPECT_TRUE(AnswersQuery(0x1234, reply.data(), reply.size()));
  reply[3] = 0x83;  // NXDOMAIN answers too: the resolver was reached
  EXPECT_TRUE(AnswersQuery(0x1234, reply.data(), reply.size()));
  EXPECT_FALSE(AnswersQuery(0x1235, reply.data(), reply.size())) << "another query's id";
  EXPECT_FALSE(AnswersQuery(0x1234, reply.data(), 11)) << "shorter than a header";
}

TEST(LeakCheck, UrlHost) {
  EXPECT_EQ(UrlHost("https://cp.cloudflare.com/generate_204"), "cp.cloudflare.com");
  EXPECT_EQ(UrlHost("http://connect.rom.miui.com:8080/x?y"), "connect.rom.miui.com");
  EXPECT_EQ(UrlHost("host.test"), "host.test");
}

}  // namespace
}  // namespace tervane
