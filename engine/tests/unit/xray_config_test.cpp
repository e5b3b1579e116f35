/*
 * Tests how a profile becomes an Xray configuration, from whole documents down to single nodes,
 * and the built-in prefix list that goes into it. Profiles and nodes are written as JSON and
 * converted by ProfileFromJson and NodeFromJson. BuildXrayConfig is compared with fixture files,
 * while Outbound and StreamSettings are called directly for messages and defaults. The last tests
 * check the splitting of the prefix text and then the embedded list itself, entry by entry.
 */
#include "config/xray_config.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <fstream>
#include <sstream>

#include "common/built_in_settings.h"
#include "config/cn_prefixes.h"
#include "node_from_json.h"

namespace tervane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Fixtures hold a profile and the document it must produce; "@cnPrefixes", "@probeOut" and
// "@probeHome" stand for the built-in list and probe addresses.
json Expand(json value) {
  // Only a string that equals a marker as a whole is replaced; a marker inside a longer text stays
  // as it is.
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "@cnPrefixes") return cnPrefixes();
    if (text == "@probeOut") return settings::kProbeUrlOut;
    if (text == "@probeHome") return settings::kProbeUrlHome;
  }
  if (value.is_structured()) {
    // Covers arrays and objects alike. For an object the loop yields the values, so keys are never
    // expanded.
    for (auto& item : value) item = Expand(item);
  }
  return value;
}

json LoadFixture(const std::string& name) {
  std::ifstream file(std::string(TERVANE_SOURCE_DIR) + "/engine/tests/unit/fixtures/xray/" + name +
                     ".json");
  // A fixture that can't be opened leaves the text empty, and json::parse then throws, so a wrong
  // name fails the test instead of comparing nothing.
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

TEST(XrayConfig, DocumentsMatchTheirFixtures) {
  for (const char* name : {"global_ip_node", "same_host_twice", "pinned_second", "auto",
                           "rule_home_pinned", "direct_no_nodes", "direct_with_nodes"}) {
    const json fixture = LoadFixture(name);
    auto text = BuildXrayConfig(ProfileFromJson(fixture.at("profile")), 10808, 10809);
    ASSERT_TRUE(text.ok()) << name << ": " << text.failure().text();
    // Both sides are compared as parsed values, so layout and key order don't matter here; the key
    // order of the text has its own test below.
    const json built = json::parse(*text);
    const json want = Expand(fixture.at("document"));
    // The diff is a JSON Patch that turns the wanted document into the built one, so its values
    // are what was built. It is cut to 2000 characters because a difference in the prefix list
    // could fill the log.
    const std::string diff = json::diff(want, built).dump().substr(0, 2000);
    EXPECT_TRUE(built == want) << name << " differs: " << diff;
  }
}

TEST(XrayConfig, NodeFailuresCarryTheirMessages) {
  struct Case {
    const char* label;
    json node;
    std::string want;
  };
  // Cases with two faults fix the order of the checks: a missing UUID is reported before a bad
  // security type, and a bad security type before a bad network. With an empty name the message
  // keeps both spaces around it.
  const Case cases[] = {
      {"vless without uuid, bad security too",
       {{"name", "甲"}, {"type", "vless"}, {"security", "xtls"}},
       "节点 甲 缺少 UUID"},
      {"trojan without password", {{"name", "乙"}, {"type", "trojan"}}, "节点 乙 缺少密码"},
      {"ss without method",
       {{"name", "丙"}, {"type", "ss"}, {"password", "p"}},
       "节点 丙 缺少加密方式或密码"},
      {"ss without password",
       {{"name", "丙"}, {"type", "ss"}, {"method", "m"}},
       "节点 丙 缺少加密方式或密码"},
      {"unknown protocol", {{"name", "丁"}, {"type", "vmess"}}, "节点 丁 协议 \"vmess\" 不支持"},
      {"protocol case matters",
       {{"name", "丁"}, {"type", "VLESS"}, {"uuid", "u"}},
       "节点 丁 协议 \"VLESS\" 不支持"},
      {"reality without key",
       {{"name", "戊"}, {"type", "vless"}, {"uuid", "u"}, {"security", "reality"}},
       "节点 戊 缺少 REALITY 公钥"},
      {"security before network",
       {{"name", "己"},
        {"type", "trojan"},
        {"password", "p"},
        {"security", "xtls"},
        {"network", "kcp"}},
       "节点 己 安全类型 \"xtls\" 不支持"},
      {"unknown network",
       {{"name", "庚"}, {"type", "vless"}, {"uuid", "u"}, {"network", "kcp"}},
       "节点 庚 传输 \"kcp\" 不支持"},
      {"empty name, value quoted with escapes", {{"type", "x\"y"}}, "节点  协议 \"x\\\"y\" 不支持"},
  };
  for (const auto& c : cases) {
    // Outbound is called directly, so each message comes from the node alone, with no profile
    // validation in front of it.
    auto built = Outbound(NodeFromJson(c.node), "node-0");
    ASSERT_FALSE(built.ok()) << c.label;
    EXPECT_EQ(built.failure().text(), c.want) << c.label;
  }
}

TEST(XrayConfig, TransportSettings) {
  struct Case {
    const char* label;
    json node;
    json want;
  };
  // The nodes leave fields out to pin the defaults: security "none", network "tcp" and fingerprint
  // "chrome". The server name is the sni if given, otherwise the server when that is a host name.
  // For an address such as 2001:db8::1 it stays empty.
  const Case cases[] = {
      {"ws without host has no headers, empty path stays",
       {{"server", "h.example"}, {"network", "ws"}},
       {{"network", "ws"}, {"security", "none"}, {"wsSettings", {{"path", ""}}}}},
      {"tls with IPv6 server and no sni sends no name",
       {{"server", "2001:db8::1"}, {"security", "tls"}},
       {{"network", "tcp"},
        {"security", "tls"},
        {"tlsSettings",
         {{"serverName", ""}, {"allowInsecure", false}, {"fingerprint", "chrome"}}}}},
      {"tls with a host name uses it",
       {{"server", "h.example"}, {"security", "tls"}, {"fingerprint", "safari"}},
       {{"network", "tcp"},
        {"security", "tls"},
        {"tlsSettings",
         {{"serverName", "h.example"}, {"allowInsecure", false}, {"fingerprint", "safari"}}}}},
      {"sni wins over an IPv4 server",
       {{"server", "192.0.2.1"}, {"security", "reality"}, {"sni", "s.example"}, {"publicKey", "k"}},
       {{"network", "tcp"},
        {"security", "reality"},
        {"realitySettings",
         {{"serverName", "s.example"},
          {"fingerprint", "chrome"},
          {"publicKey", "k"},
          {"shortId", ""}}}}},
  };
  for (const auto& c : cases) {
    auto built = StreamSettings(NodeFromJson(c.node));
    ASSERT_TRUE(built.ok()) << c.label;
    EXPECT_EQ(*built, c.want) << c.label;
  }
  // Shadowsocks carries no transport at all, whatever the node says about one.
  auto ss = Outbound(NodeFromJson({{"type", "ss"},
                                   {"server", "s"},
                                   {"port", 1},
                                   {"password", "p"},
                                   {"method", "m"},
                                   {"security", "reality"},
                                   {"network", "kcp"}}),
                     "node-3");
  ASSERT_TRUE(ss.ok());
  EXPECT_FALSE(ss->contains("streamSettings"));
  EXPECT_TRUE(ss->at("settings").at("servers").at(0).at("port").is_number());
}

TEST(XrayConfig, FailuresStopAtTheFirstBadNode) {
  // Both nodes are bad, A for its missing password and B for its protocol, so the message tells
  // which one was reached first.
  Profile profile = ProfileFromJson(
      {{"mode", "rule"},
       {"direction", "out"},
       {"nodes",
        {{{"id", "a"}, {"name", "A"}, {"type", "trojan"}, {"server", "s"}, {"port", 1}},
         {{"id", "b"}, {"name", "B"}, {"type", "vmess"}, {"server", "s"}, {"port", 1}}}}});
  auto built = BuildXrayConfig(profile, 1, 2);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.failure().text(), "节点 A 缺少密码");

  profile.mode = "direct";  // node outbounds are built (and refused) before "direct" drops them
  built = BuildXrayConfig(profile, 1, 2);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.failure().text(), "节点 A 缺少密码");

  // The nodes are still bad, so getting the mode's message shows the order. Mode names are
  // case-sensitive, as protocol names are.
  profile.mode = "Global";  // validation comes first
  built = BuildXrayConfig(profile, 1, 2);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.failure().text(), "未知模式 \"Global\"");
}

// Walks the whole document and requires each object's keys to rise strictly in byte order. It
// takes ordered_json because plain json sorts keys itself and would hide a wrong order. Array
// elements are visited, but their order isn't judged.
void ExpectSortedKeys(const ordered_json& value, const std::string& where) {
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      // The flag exempts the first key, since an empty one would not compare greater than the
      // empty start value.
      EXPECT_TRUE(first || previous < key) << where << ": " << previous << " before " << key;
      previous = key;
      first = false;
      ExpectSortedKeys(item, where + "." + key);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) ExpectSortedKeys(item, where + "[]");
  }
}

TEST(XrayConfig, TextHasSortedKeysAndTheListInFileOrder) {
  const Profile profile = ProfileFromJson({{"mode", "rule"},
                                           {"direction", "out"},
                                           {"nodes",
                                            {{{"id", "a"},
                                              {"type", "vless"},
                                              {"server", "a.example"},
                                              {"port", 443},
                                              {"uuid", "u"},
                                              {"security", "reality"},
                                              {"publicKey", "k"},
                                              {"network", "ws"},
                                              {"host", "h"}}}}});
  auto text = BuildXrayConfig(profile, 1080, 1081);
  ASSERT_TRUE(text.ok());
  // Parsing into ordered_json keeps the keys in the order in which the text has them.
  const ordered_json document = ordered_json::parse(*text);
  ExpectSortedKeys(document, "$");
  // The balancer is used even though the profile has just one node.
  EXPECT_EQ(document["routing"]["rules"].back()["balancerTag"], "auto");
  // Array comparison depends on order, so this also proves that the list was not sorted or
  // regrouped on its way into the document.
  EXPECT_EQ(document["dns"]["servers"][0]["expectedIPs"], ordered_json(cnPrefixes()));
}

TEST(CnPrefixes, SplitTrimsAndDropsEmptyPieces) {
  // The carriage return, spaces and tab are trimmed, and the piece between the two line feeds is
  // empty and dropped. The next check shows that a last line without a line feed still counts.
  EXPECT_EQ(SplitPrefixes(" 1.0.1.0/24 \r\n\n\t2001:250::/30\n"),
            (std::vector<std::string>{"1.0.1.0/24", "2001:250::/30"}));
  EXPECT_EQ(SplitPrefixes("1.0.1.0/24"), (std::vector<std::string>{"1.0.1.0/24"}));
  EXPECT_TRUE(SplitPrefixes("\n \n").empty());
}

// Sets every bit after the prefix to get the highest address of the network, which network_v6 has
// no call for. For 2001:250::/30 the loop starts at bit 30, in byte 3 with mask 0x02. That byte
// goes from 0x50 to 0x53, and all later bytes become 0xff.
boost::asio::ip::address_v6::bytes_type LastAddress(const boost::asio::ip::network_v6& net) {
  auto bytes = net.network().to_bytes();
  for (int bit = net.prefix_length(); bit < 128; ++bit) {
    bytes[static_cast<std::size_t>(bit / 8)] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  }
  return bytes;
}

// The list is data, but its format is a contract: canonical prefixes, IPv4 ascending then IPv6
// ascending, no overlaps, plain ASCII lines each ended by a line feed.
TEST(CnPrefixes, ResourceKeepsItsFormat) {
  const std::string_view text = resources::cn_prefixes();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Works on the raw text because SplitPrefixes would trim stray spaces and carriage returns away.
  // The assertion stops at the first bad character instead of reporting thousands.
  for (char c : text) ASSERT_TRUE(c == '\n' || (c > ' ' && c < 0x7f)) << int(c);
  EXPECT_EQ(text.find("\n\n"), std::string_view::npos);

  const auto prefixes = cnPrefixes();
  bool inV6 = false;
  std::optional<boost::asio::ip::network_v4> lastV4;
  std::optional<boost::asio::ip::network_v6> lastV6;
  std::size_t v4 = 0, v6 = 0;
  for (const auto& prefix : prefixes) {
    boost::system::error_code error;
    if (prefix.find(':') == std::string::npos) {
      // Once an IPv6 prefix has been seen, inV6 stays set, so a later IPv4 entry fails here.
      ASSERT_FALSE(inV6) << prefix << " after the IPv6 part";
      const auto net = boost::asio::ip::make_network_v4(prefix, error);
      ASSERT_FALSE(error) << prefix;
      EXPECT_EQ(net.canonical().to_string(), prefix);
      if (lastV4) {
        EXPECT_GT(net.network().to_uint(), lastV4->broadcast().to_uint()) << prefix;
      }
      lastV4 = net;
      ++v4;
    } else {
      inV6 = true;
      const auto net = boost::asio::ip::make_network_v6(prefix, error);
      ASSERT_FALSE(error) << prefix;
      EXPECT_EQ(net.canonical().to_string(), prefix);
      if (lastV6) {
        // The byte arrays hold the most significant byte first, so comparing them element by
        // element gives numeric order.
        EXPECT_GT(net.network().to_bytes(), LastAddress(*lastV6)) << prefix;
      }
      lastV6 = net;
      ++v6;
    }
  }
  // Lower bounds catch a truncated list or a missing family, yet let the list change without
  // touching the test.
  EXPECT_GT(v4, 3000u);
  EXPECT_GT(v6, 1000u);
}

}  // namespace
}  // namespace tervane
