/*
 * Feeds tables of literals to regionOf, regionFlag and nodeDisplayName and compares what comes
 * back. The literals are UTF-8 and pass through QString::fromUtf8 on both sides, so a mismatch
 * shows a difference in text, not in encoding. No state passes between rows or tests, and a
 * failing row prints its input and lets the next one run.
 */
#include "core/domain/node_naming.h"

#include <gtest/gtest.h>

namespace tervane::app {
namespace {

TEST(NodeNaming, RegionOfNames) {
  struct Case {
    const char* name;
    Direction direction;
    const char* region;
  };
  // The direction matters when no foreign region matches: "上海电信" and the empty name give 中国 for
  // home, while "上海电信" gives 其他 for out.
  const Case cases[] = {
      {"HK01", Direction::out, "香港"},
      {"香港 IPLC", Direction::out, "香港"},
      {"Hong Kong 2", Direction::out, "香港"},
      {"HKT Premium", Direction::out, "其他"},  // a letter after "HK"
      {"hong kong", Direction::out, "其他"},    // case-sensitive
      {"USA West", Direction::out, "其他"},
      {"US-West", Direction::out, "美国"},
      {"香港-东京", Direction::out, "香港"},  // row order
      {"Tokyo-HKG", Direction::out, "日本"},  // "HKG" is no keyword match
      {"[JP]01", Direction::out, "日本"},
      {"1SG", Direction::out, "新加坡"},  // digits do not block
      {"xSG", Direction::out, "其他"},
      {"SG", Direction::out, "新加坡"},
      {"美国洛杉矶", Direction::out, "美国"},
      {"AUS日本", Direction::out, "其他"},  // a short keyword touched by a letter
      {"Jp-日本-x", Direction::out, "日本"},
      {"东京JP", Direction::out, "日本"},
      {"法兰克福01", Direction::out, "德国"},
      {"Frankfurt DE", Direction::out, "德国"},
      {"Germany", Direction::out, "德国"},
      {"London", Direction::home, "英国"},
      {"上海电信", Direction::home, "中国"},
      {"上海电信", Direction::out, "其他"},
      {"", Direction::home, "中国"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regionOf(QString::fromUtf8(c.name), c.direction), QString::fromUtf8(c.region))
        << c.name;
  }
}

TEST(NodeNaming, RegionFlags) {
  // An unknown region, an empty one or an English name gives the globe instead of failing.
  const std::pair<const char*, const char*> cases[] = {
      {"中国", "🇨🇳"}, {"香港", "🇭🇰"}, {"德国", "🇩🇪"}, {"其他", "🌐"}, {"", "🌐"}, {"Japan", "🌐"},
  };
  for (const auto& [region, flag] : cases) {
    EXPECT_EQ(regionFlag(QString::fromUtf8(region)), QString::fromUtf8(flag)) << region;
  }
}

TEST(NodeNaming, DisplayNameReplacesProtocolWords) {
  // "hk-reality" shows that a blank is put before the replacement, and "VLESS only" that VLESS
  // alone is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Tokyo VLESS + REALITY + Vision", "Tokyo 稳定线路"},
      {"hk-reality", "hk- 稳定线路"},
      {"JP vless+reality", "JP 稳定线路"},
      {"Reality", "稳定线路"},
      {"A REALITY B REALITY", "A 稳定线路 B 稳定线路"},
      {"SG\u3000VLESS REALITY", "SG 稳定线路"},  // an ideographic space is a blank too
      {"  plain name  ", "plain name"},
      {"VLESS only", "VLESS only"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(nodeDisplayName(QString::fromUtf8(name)), QString::fromUtf8(shown)) << name;
  }
}

}  // namespace
}  // namespace tervane::app
