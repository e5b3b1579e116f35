#include <gtest/gtest.h>

#include "desktop/tun/socks5.h"

namespace tervane::tun::socks5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Endpoint kV4{IpAddress::V4(93, 184, 216, 34), 443};
const Endpoint kV6{IpAddress::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 53};

TEST(TunSocks5, RequestsCarryTheTargetAddress) {
  EXPECT_EQ(BuildRequest(Command::kConnect, kV4),
            (Bytes{5, 1, 0, 1, 93, 184, 216, 34, 0x01, 0xbb}));
  const Bytes v6 = BuildRequest(Command::kUdpAssociate, kV6);
  ASSERT_EQ(v6.size(), 3u + 1 + 16 + 2);
  EXPECT_EQ((Bytes{v6[0], v6[1], v6[3], v6[4], v6[5], v6[19], v6[20], v6[21]}),
            (Bytes{5, 3, 4, 0x20, 0x01, 1, 0, 53}));
  EXPECT_TRUE(MethodAccepted(Bytes{5, 0}));
  EXPECT_FALSE(MethodAccepted(Bytes{5, 0xff}));
  EXPECT_FALSE(MethodAccepted(Bytes{4, 0}));
}

TEST(TunSocks5, RepliesAreMeasuredThenDecoded) {
  struct Case {
    const char* name;
    Bytes reply;
    std::size_t length;  // from the first five bytes; 0 = invalid
    std::uint8_t code;
    std::optional<Endpoint> bound;
  };
  const Case cases[] = {
      {"v4 success",
       {5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90},
       10,
       0,
       Endpoint{IpAddress::V4(127, 0, 0, 1), 8080}},
      {"v6 refused",
       {5, 5, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 53},
       22,
       5,
       kV6},
      {"host name", {5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80}, 10, 0, std::nullopt},
      {"bad version", {4, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
      {"bad reserved", {5, 0, 1, 1, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
      {"unknown type", {5, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyLength({c.reply.data(), kReplyPrefixLength}), c.length) << c.name;
    const auto parsed = ParseReply(c.reply);
    if (c.length == 0) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->code, c.code) << c.name;
    EXPECT_EQ(parsed->bound, c.bound) << c.name;
    EXPECT_FALSE(ParseReply({c.reply.data(), c.reply.size() - 1})) << c.name;
  }
  EXPECT_EQ(ReplyCodeText(5), "connection refused");
}

TEST(TunSocks5, UdpDatagramsRoundTripAndRejectFragments) {
  for (const Endpoint& target : {kV4, kV6}) {
    Bytes datagram;
    AppendUdpHeader(target, datagram);
    datagram.insert(datagram.end(), {'p', 'i', 'n', 'g'});
    const auto parsed = ParseUdpDatagram(datagram);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, target);
    EXPECT_EQ(Bytes(parsed->payload.begin(), parsed->payload.end()), (Bytes{'p', 'i', 'n', 'g'}));
    Bytes fragment = datagram;
    fragment[2] = 1;
    EXPECT_FALSE(ParseUdpDatagram(fragment));
    for (std::size_t n = 0; n < datagram.size() - 4; ++n) {
      EXPECT_FALSE(ParseUdpDatagram({datagram.data(), n})) << n;
    }
  }
  EXPECT_FALSE(ParseUdpDatagram(Bytes{0, 0, 0, 3, 1, 'a', 0, 53, 'x'})) << "host names are skipped";
}

}  // namespace
}  // namespace tervane::tun::socks5
