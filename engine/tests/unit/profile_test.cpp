/*
 * Tests the two stages a connection profile goes through. DecodeProfile turns JSON into a Profile
 * and rejects wrong syntax or types, while missing keys and nulls become empty values. validate
 * then checks the meaning of the decoded values, reports the first problem in a fixed order, and
 * fills in a default selection.
 */
#include "config/profile.h"

#include <gtest/gtest.h>

namespace tervane {
namespace {

struct ValidateCase {
  const char* label;
  std::string text;
  std::string want;  // empty: passes
};

// The id and name are put into the JSON without escaping, so they must not contain quotes or
// backslashes. The port is an int so that values outside the valid range can be written too.
std::string NodeJson(const std::string& id, const std::string& name, int port) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","type":"trojan","server":"a.example",)" +
         R"("port":)" + std::to_string(port) + "}";
}

// The order is mode, direction, presence of nodes, each node in turn, then the selection. Within a
// node the id comes before the server and port, so a second node with id "a" and port 0 is
// reported as a duplicate. Direct mode needs no nodes and does not look at the selection, so "x"
// passes there.
TEST(Profile, ValidateReportsTheFirstFailureInOrder) {
  const std::string a = NodeJson("a", "甲", 443);
  const ValidateCase cases[] = {
      {"mode is case-sensitive", R"({"mode":"Rule","direction":"out","nodes":[)" + a + "]}",
       "未知模式 \"Rule\""},
      {"unknown direction", R"({"mode":"rule","direction":"up","nodes":[)" + a + "]}",
       "未知方向 \"up\""},
      {"rule needs nodes", R"({"mode":"rule","direction":"out","nodes":[]})", "没有可用节点"},
      {"global needs nodes", R"({"mode":"global","direction":"home"})", "没有可用节点"},
      {"direct without nodes", R"({"mode":"direct","direction":"out","nodes":[]})", ""},
      {"direct ignores selected", R"({"mode":"direct","direction":"out","selected":"x"})", ""},
      {"duplicate id wins over bad port",
       R"({"mode":"global","direction":"out","nodes":[)" + a + "," + NodeJson("a", "乙", 0) + "]}",
       "节点 id 缺失或重复：\"a\""},
      {"missing id", R"({"mode":"global","direction":"out","nodes":[{"server":"s","port":1}]})",
       "节点 id 缺失或重复：\"\""},
      {"port 0", R"({"mode":"rule","direction":"out","nodes":[)" + NodeJson("b", "乙", 0) + "]}",
       "节点 乙 地址或端口无效"},
      {"port 65536 with empty name",
       R"({"mode":"rule","direction":"out","nodes":[)" + NodeJson("b", "", 65536) + "]}",
       "节点  地址或端口无效"},
      {"empty server",
       R"({"mode":"rule","direction":"out","nodes":[{"id":"c","name":"丙","port":1}]})",
       "节点 丙 地址或端口无效"},
      {"selected checked after the nodes",
       R"({"mode":"global","direction":"out","selected":"zz","nodes":[)" + a + "," +
           NodeJson("b", "乙", 0) + "]}",
       "节点 乙 地址或端口无效"},
      {"selected names no node",
       R"({"mode":"global","direction":"out","selected":"zz","nodes":[)" + a + "]}",
       "所选节点 \"zz\" 不存在"},
      {"selected names a node",
       R"({"mode":"rule","direction":"home","selected":"a","nodes":[)" + a + "]}", ""},
      {"extra keys are ignored",
       R"({"mode":"rule","direction":"out","extra":[1,{}],"nodes":[{"id":"a","server":"s","port":9,"more":true}]})",
       ""},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeProfile(c.text);
    // Each case must decode, even with a missing server or port 65536, because these are errors of
    // meaning and not of format. A case that failed here would never reach the check it was
    // written for.
    ASSERT_TRUE(decoded.ok()) << c.label << ": " << decoded.failure().text();
    // A copy that can be changed, since validate may write to the profile it is given.
    Profile profile = decoded.value();
    const Fault fault = validate(profile);
    EXPECT_EQ(fault ? fault->text() : "", c.want) << c.label;
  }
}

// The default is written by validate, into the caller's profile, and not by the decoder.
TEST(Profile, EmptySelectedBecomesAuto) {
  auto decoded = DecodeProfile(R"({"mode":"global","direction":"out","selected":"",)"
                               R"("nodes":[{"id":"a","server":"s","port":1}]})");
  ASSERT_TRUE(decoded.ok());
  Profile profile = decoded.value();
  EXPECT_FALSE(validate(profile));
  EXPECT_EQ(profile.selected, "auto");
}

// A null field becomes an empty value, as with the password here. A null in the node list is not
// skipped: it stays as an empty Node, so the list has two entries. Nothing is validated here, and
// that entry would fail for its missing id.
TEST(Profile, DecodeReadsEveryNodeFieldAndNullsAsZero) {
  auto decoded = DecodeProfile(R"({"mode":"rule","direction":"home","selected":"n1","nodes":[
    {"id":"n1","name":"东京","type":"vless","server":"::1","port":8443,"password":null,
     "uuid":"u","method":"m","flow":"xtls-rprx-vision","security":"reality","sni":"s",
     "insecure":true,"fingerprint":"chrome","publicKey":"pk","shortId":"ab","network":"grpc",
     "path":"svc","host":"h"}, null]})");
  ASSERT_TRUE(decoded.ok()) << decoded.failure().text();
  const Profile& p = decoded.value();
  ASSERT_EQ(p.nodes.size(), 2u);
  // Filled by position, so the values must follow the order in which Node declares its fields. The
  // empty string after 8443 is the null password.
  const Node want{
      "n1",      "东京", "vless", "::1",    8443, "",   "u",    "m",   "xtls-rprx-vision",
      "reality", "s",    true,    "chrome", "pk", "ab", "grpc", "svc", "h"};
  EXPECT_EQ(p.nodes[0], want);
  EXPECT_EQ(p.nodes[1], Node{});
  EXPECT_EQ(p.mode, "rule");
  EXPECT_EQ(p.selected, "n1");
}

// Each text must fail as a whole instead of giving a partly filled Profile. Numbers are not
// converted: "443" as text and 443.5 are both refused, and a port too large for an int is not
// wrapped into range.
TEST(Profile, MalformedTextsFailWithTheFormatPrefix) {
  const char* texts[] = {
      R"({"mode":"rule","nodes":[{"id":"a","port":"443"}]})",  // port as a string
      R"({"mode":"rule","direction":"out")",                   // truncated
      "",                                                      // empty
      R"(["rule"])",                                           // not an object
      R"({"mode":1})",                                         // wrong type
      R"({"nodes":{}})",                                       // nodes not a list
      R"({"nodes":[{"insecure":"yes"}]})",                     // bool as text
      R"({"nodes":[{"port":443.5}]})",                         // fractional port
      R"({"nodes":[{"port":18446744073709551615}]})",          // beyond any int
      R"({"mode":"rule"} {"mode":"global"})",                  // trailing data
  };
  for (const char* text : texts) {
    auto decoded = DecodeProfile(text);
    ASSERT_FALSE(decoded.ok()) << text;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(decoded.failure().text().rfind("连接配置格式错误: ", 0), 0u)
        << decoded.failure().text();
    // Some detail must follow the prefix, or the user would learn only that the format is wrong.
    EXPECT_GT(decoded.failure().text().size(), std::string("连接配置格式错误: ").size());
  }
}

}  // namespace
}  // namespace tervane
