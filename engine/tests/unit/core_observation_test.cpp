#include <gtest/gtest.h>

#include "core/observation.h"

namespace tervane {
namespace {

// A node's place in this list is the number in its tag: "node-1" is nodes[1], with id "n1".
std::vector<Node> ThreeNodes() {
  std::vector<Node> nodes(3);
  nodes[0].id = "n0";
  nodes[1].id = "n1";
  nodes[2].id = "n2";
  return nodes;
}

TEST(PickCurrent, FollowsTheRules) {
  struct Case {
    const char* label;
    std::vector<OutboundStatus> statuses;
    std::string current;
    std::map<std::string, std::int64_t> delays;
  };
  // A dead node is listed with -1 whatever delay it carries, as with 300 below, and cannot be
  // chosen. The skipped tags are given 1 ms so that they would win if they counted. 0 ms on a live
  // node is a real measurement.
  const Case cases[] = {
      {"dead, 120, 120: the earlier of the tie",
       {{"node-0", false, 0}, {"node-1", true, 120}, {"node-2", true, 120}},
       "n1",
       {{"n0", -1}, {"n1", 120}, {"n2", 120}}},
      {"strictly lower wins",
       {{"node-2", true, 80}, {"node-1", true, 30}},
       "n1",
       {{"n1", 30}, {"n2", 80}}},
      {"foreign tags and an index out of range are skipped",
       {{"direct", true, 1},
        {"node-7", true, 1},
        {"node-x", true, 1},
        {"node-", true, 1},
        {"node-01", true, 1},
        {"node-2", true, 50}},
       "n1",  // "node-01" reads as index 1
       {{"n1", 1}, {"n2", 50}}},
      {"nobody alive",
       {{"node-0", false, 0}, {"node-1", false, 300}},
       "",
       {{"n0", -1}, {"n1", -1}}},
      {"nothing measured", {}, "", {}},
      {"a live node at 0 ms beats a slower one",
       {{"node-1", true, 90}, {"node-0", true, 0}},
       "n0",
       {{"n0", 0}, {"n1", 90}}},
  };
  for (const auto& c : cases) {
    // Filled by pickCurrent, so each case starts with an empty map.
    std::map<std::string, std::int64_t> delays;
    EXPECT_EQ(pickCurrent(c.statuses, ThreeNodes(), delays), c.current) << c.label;
    EXPECT_EQ(delays, c.delays) << c.label;
  }
}

TEST(Reports, ExactTexts) {
  EXPECT_EQ(TrafficText(0, 0), R"({"up":0,"down":0})");
  // The largest unsigned 64-bit value, which a signed counter could not hold.
  EXPECT_EQ(TrafficText(18446744073709551615ULL, 7), R"({"up":18446744073709551615,"down":7})");
  EXPECT_EQ(ObservationText("", {}), R"({"current":"","delays":{}})");
  // Only the quote is escaped; other scripts stay as UTF-8, and the ids come out sorted.
  EXPECT_EQ(ObservationText("东京\"1", {{"b", 5}, {"a", -1}, {"東", 3}}),
            R"({"current":"东京\"1","delays":{"a":-1,"b":5,"東":3}})");
}

TEST(Observatory, ReadsTheMetricsReportInNodeOrder) {
  // As served on /debug/vars: keys sorted as text, empty values left out.
  const auto statuses = ParseObservatory(R"({
    "cmdline": ["xray"], "memstats": {"Alloc": 1},
    "observatory": {
      "node-0": {"outbound_tag": "node-0", "last_try_time": 1700000000},
      "node-10": {"alive": true, "delay": 40, "outbound_tag": "node-10"},
      "node-2": {"alive": true, "delay": 40, "outbound_tag": "node-2"},
      "direct": {"alive": true, "delay": 1}
    }})");
  ASSERT_TRUE(statuses);
  // Ordered by number, so node-2 comes before node-10, with foreign tags last. A missing "alive"
  // reads as false and a missing delay as 0; "direct" has no outbound_tag and takes its key.
  const std::vector<OutboundStatus> want = {
      {"node-0", false, 0}, {"node-2", true, 40}, {"node-10", true, 40}, {"direct", true, 1}};
  EXPECT_EQ(*statuses, want);

  EXPECT_FALSE(ParseObservatory(R"({"stats": {}})"));
  EXPECT_FALSE(ParseObservatory("not json"));
  EXPECT_FALSE(ParseObservatory(R"({"observatory": []})"));
  // An empty section is a valid report of no measurements, unlike a missing one or an array.
  EXPECT_TRUE(ParseObservatory(R"({"observatory": {}})")->empty());
}

TEST(CoreObservation, ADelayThatIsNoWholeMillisecondCountIsNoMeasurement) {
  const struct {
    const char* delay;
    bool alive;
    std::int64_t ms;
  } cases[] = {
      {"0", true, 0},
      {"40", true, 40},
      {"40.0", true, 40},
      {"9223372036854775807", true, 9223372036854775807},
      {"9223372036854775808", false, 0},
      {"18446744073709551615", false, 0},
      {"1e29", false, 0},
      {"-1e29", false, 0},
      {"-5", false, 0},
      {"12.5", false, 0},
      {"9.3e18", false, 0},
  };
  for (const auto& c : cases) {
    const auto statuses = ParseObservatory(
        std::string(R"({"observatory": {"node-0": {"alive": true, "delay": )") + c.delay + "}}}");
    ASSERT_TRUE(statuses) << c.delay;
    ASSERT_EQ(statuses->size(), 1u) << c.delay;
    EXPECT_EQ(statuses->front(), (OutboundStatus{"node-0", c.alive, c.ms})) << c.delay;
  }
}

}  // namespace
}  // namespace tervane
