/*
 * Checks ParseBufferSize inside and just outside its accepted range, and ties the text defaults to
 * the numeric ones in ForwarderSettings.
 */
#include <gtest/gtest.h>

#include "desktop/tun/settings.h"

namespace tervane::tun {
namespace {

TEST(TunSettings, BufferSizesUseBinaryUnitsWithinRange) {
  // Suffixes work in either letter case: "8k" is 8 * 1024 = 8192, and a bare number counts bytes.
  const std::pair<const char*, std::uint32_t> good[] = {
      {"256kb", 262144}, {"512KB", 524288}, {"4mb", 4194304},
      {"4096", 4096},    {"8k", 8192},      {"4096b", 4096},
  };
  for (const auto& [text, want] : good) {
    const auto parsed = ParseBufferSize(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, want) << text;
  }
  // "3kb" is 3072, below the 4096 minimum; "4194305" is one byte above 4 MiB.
  for (const char* text : {"", "kb", "3kb", "4095", "5mb", "4194305", "1gb", "-1kb", "256 kb",
                           "99999999999999999999kb"}) {
    EXPECT_FALSE(ParseBufferSize(text).ok()) << text;
  }
  const ForwarderSettings defaults;
  EXPECT_EQ(defaults.tcpSendBuffer, *ParseBufferSize(kDefaultTcpSendBuffer));
  EXPECT_EQ(defaults.tcpReceiveBuffer, *ParseBufferSize(kDefaultTcpReceiveBuffer));
  EXPECT_EQ(defaults.udpIdleTimeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tervane::tun
