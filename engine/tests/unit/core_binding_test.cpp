/*
 * Checks two edits made to a core's JSON document in place: BindOutbounds ties each outbound to a
 * network device, and AddMetricsListener adds a local metrics section. Both must leave the rest of
 * the document as it was.
 */
#include <gtest/gtest.h>

#include "core/outbound_binding.h"

namespace tervane {
namespace {

using nlohmann::json;

TEST(OutboundBinding, EveryOutboundLeavesThroughTheDevice) {
  // Three starting shapes: settings with a sockopt of their own, no settings at all, and settings
  // that are null.
  const json document = {
      {"inbounds", json::array({{{"tag", "socks-in"}}})},
      {"outbounds", json::array({
                        {{"tag", "node-0"},
                         {"streamSettings",
                          {{"network", "ws"}, {"sockopt", {{"tcpFastOpen", true}, {"mark", 9}}}}}},
                        {{"tag", "direct"}, {"protocol", "freedom"}},
                        {{"tag", "block"}, {"streamSettings", nullptr}},
                    })}};

  struct Case {
    std::uint32_t mark;
    json sockopt;
  };
  // The old sockopt is replaced and not merged, so tcpFastOpen and mark 9 disappear. Mark 0 means
  // no mark, and the key is left out.
  const Case cases[] = {
      {0, {{"interface", "eth0"}}},
      {0x74767200, {{"interface", "eth0"}, {"mark", 0x74767200}}},
  };
  for (const auto& c : cases) {
    json bound = document;
    BindOutbounds(bound, "eth0", c.mark);
    for (const auto& out : bound["outbounds"]) {
      EXPECT_EQ(out["streamSettings"]["sockopt"], c.sockopt) << out["tag"];
    }
    EXPECT_EQ(bound["outbounds"][0]["streamSettings"]["network"], "ws");  // the rest stays
    EXPECT_EQ(bound["outbounds"][1]["protocol"], "freedom");
    EXPECT_FALSE(bound["inbounds"][0].contains("streamSettings"));
  }
}

TEST(OutboundBinding, MetricsListenerIsASectionOfItsOwn) {
  json document = {{"routing", {{"rules", json::array()}}}};
  AddMetricsListener(document, 43210);
  EXPECT_EQ(document["metrics"], (json{{"tag", "metrics"}, {"listen", "127.0.0.1:43210"}}));
  // No routing rule is added for the listener.
  EXPECT_EQ(document["routing"]["rules"], json::array());
}

}  // namespace
}  // namespace tervane
